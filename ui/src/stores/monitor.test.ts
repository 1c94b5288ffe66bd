import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { hexBytes } from '../monitor/format'
import type { Direction, MonitorChunk, MonitorSlice } from '../monitor/records'
import type { MonitorRow } from '../monitor/rows'
import { installFakeBridge, ptyPair, type FakeBridge } from '../testing/fakeBridge'
import { MAX_ROWS, READ_MAX_BYTES, useMonitorStore } from './monitor'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

const ID = 'pty-vsp0'

// The core's ring of one pair, as far as the page can see it: chunks with
// sequence numbers that only grow, the oldest dropped and counted.
class Ring {
  chunks: MonitorChunk[] = []
  firstSeq = 0
  nextSeq = 0
  dropped = 0
  capacity = 1_048_576

  add(dir: Direction, bytes: string | number[], timeUs = 1_000_000 + this.nextSeq * 10): MonitorChunk {
    const binary = typeof bytes === 'string' ? bytes : String.fromCharCode(...bytes)
    const chunk = { seq: this.nextSeq++, dir, time_us: timeUs, data: btoa(binary) }
    this.chunks.push(chunk)
    return chunk
  }

  dropOldest(count: number) {
    for (const chunk of this.chunks.splice(0, count)) this.dropped += atob(chunk.data).length
    this.firstSeq = this.chunks[0]?.seq ?? this.nextSeq
  }

  slice(chunks: MonitorChunk[], more = false): MonitorSlice {
    return { ...this.status(), chunks, more }
  }

  status() {
    return { id: ID, capacity: this.capacity, first_seq: this.firstSeq, next_seq: this.nextSeq, dropped_bytes: this.dropped }
  }

  read(from: number | null, maxChunks = Infinity): MonitorSlice {
    const kept = this.chunks.filter((chunk) => from === null || chunk.seq >= from)
    return this.slice(kept.slice(0, maxChunks), kept.length > maxChunks)
  }
}

let bridge: FakeBridge
let ring: Ring

beforeEach(() => {
  localStorage.clear()
  ring = new Ring()
  bridge = installFakeBridge({
    vsp_status: () => [],
    vsp_list_pairs: () => [ptyPair('vsp0')],
    vsp_driver_health: () => null,
    vsp_monitor_status: () => [],
    vsp_monitor_start: () => ring.status(),
    vsp_monitor_stop: () => null,
    vsp_monitor_read: ({ from }) => ring.read((from as number | null) ?? null),
    vsp_monitor_save: () => ['/home/u/Downloads/Movri VSP captures/pty-vsp0.txt'],
  })
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__MOVRI_VSP__
})

async function monitoring() {
  await usePairsStore().init()
  const store = useMonitorStore()
  await store.init()
  await store.start(ID)
  await flushPromises()
  return store
}

function emit(...chunks: MonitorChunk[]) {
  bridge.emit('vsp:traffic', [ring.slice(chunks)])
}

// What the list shows, row by row: direction and hex, or the gap.
function shown(rows: MonitorRow[]) {
  return rows.map((row) => {
    if (row.kind === 'gap') return `gap ${row.droppedBytes}`
    return row.kind === 'line' ? `line ${row.text}` : `${row.dir} ${hexBytes(row.bytes)}`
  })
}

describe('monitor store', () => {
  it('cuts chunks into rows of 16 bytes in order, both ways, with the time since the previous chunk', async () => {
    const store = await monitoring()
    const a = ring.add('a_to_b', 'AT+GMR\r\n', 5_000_000)
    const b = ring.add('b_to_a', Array.from({ length: 20 }, (_, i) => i), 5_000_250)
    emit(a, b)
    const capture = store.captures[ID]
    expect(shown(capture.rows)).toEqual([
      'a_to_b 41 54 2B 47 4D 52 0D 0A',
      'b_to_a 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F',
      'b_to_a 10 11 12 13',
    ])
    expect(capture.rows.map((row) => row.kind === 'data' && [row.first, row.deltaUs])).toEqual([
      [true, null],
      [true, 250],
      [false, 250],
    ])
    expect(capture.rows.map((row) => row.key)).toEqual([0, 1, 2])
    expect(bridge.callsOf('vsp_monitor_start')).toEqual([{ id: ID }])
  })

  it.each([
    ['a chunk left out of an event', () => {}, ['a_to_b 31', 'a_to_b 32', 'a_to_b 33']],
    ['a chunk the ring dropped meanwhile', () => ring.dropOldest(2), ['a_to_b 31', 'gap 1', 'a_to_b 33']],
  ])('fills a gap in the sequence: %s', async (_, between, rows) => {
    const store = await monitoring()
    emit(ring.add('a_to_b', '1'))
    ring.add('a_to_b', '2')
    const third = ring.add('a_to_b', '3')
    between()
    emit(third)
    await flushPromises()
    expect(shown(store.captures[ID].rows)).toEqual(rows)
    expect(bridge.callsOf('vsp_monitor_read').at(-1)).toEqual({ id: ID, from: 1, max_bytes: READ_MAX_BYTES })
  })

  it('counts only the bytes it never saw in a gap, however many it saw before the ring dropped them', async () => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'seen by the page'))
    ring.add('b_to_a', 'lost')
    ring.add('b_to_a', 'lost too')
    const kept = ring.add('a_to_b', 'kept')
    ring.dropOldest(3) // 16 seen + 12 lost
    emit(kept)
    await flushPromises()
    expect(shown(store.captures[ID].rows).slice(1)).toEqual(['gap 12', 'a_to_b 6B 65 70 74'])
  })

  it('shows what an event skipped as a gap of its own, without reading it back, and still counts ring drops exactly', async () => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'seen'))
    const reads = bridge.callsOf('vsp_monitor_read').length
    ring.add('a_to_b', 'skipped')
    const newest = ring.add('a_to_b', 'newest')
    bridge.emit('vsp:traffic', [{ ...ring.slice([newest]), skipped_bytes: 7 }])
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_read')).toHaveLength(reads)
    ring.add('b_to_a', 'lost')
    const kept = ring.add('b_to_a', '!')
    ring.dropOldest(4)
    emit(kept)
    await flushPromises()
    expect(shown(store.captures[ID].rows).slice(1)).toEqual(['gap 7', 'a_to_b 6E 65 77 65 73 74', 'gap 4', 'b_to_a 21'])
  })

  it.each([
    ['while a read is under way', false, ['a_to_b 73 65 65 6E', 'gap 23', 'a_to_b 6E 65 77 65 73 74']],
    ['between two reads', true, ['a_to_b 73 65 65 6E', 'a_to_b 6F 6C 64 20 6F 6E 65', 'gap 16', 'a_to_b 6E 65 77 65 73 74']],
  ])('stops reading back once an event skipped ahead %s, and counts the gap from where the page stood', async (_, firstReadAnswered, rows) => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'seen'))
    ring.add('a_to_b', 'old one')
    const second = ring.add('a_to_b', 'old two')
    ring.add('a_to_b', 'old three')
    const readsBefore = bridge.callsOf('vsp_monitor_read').length
    let answerRead = () => {}
    // One chunk a read, and always more behind it: the reads alone would never catch up.
    bridge.answers.vsp_monitor_read = ({ from }) =>
      firstReadAnswered
        ? ring.read(from as number, 1)
        : new Promise((answered) => (answerRead = () => answered(ring.read(from as number, 1))))
    emit(second) // an event went missing: the page reads back from 'old one'
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_read')).toHaveLength(readsBefore + 1)
    // Meanwhile the core's events outrun the page: this one skipped 'old
    // three' only; the page stands 23 bytes behind it (16 after one read).
    const newest = ring.add('a_to_b', 'newest')
    ring.add('a_to_b', 'after')
    bridge.emit('vsp:traffic', [{ ...ring.slice([newest]), skipped_bytes: 9, bytes_before: 27 }])
    answerRead()
    await flushPromises()
    await new Promise((frame) => setTimeout(frame, 100))
    expect(shown(store.captures[ID].rows)).toEqual(rows)
    expect(bridge.callsOf('vsp_monitor_read')).toHaveLength(readsBefore + 1)
  })

  it('stops reading back when the ring dropped bytes before the page could read them', async () => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'seen'))
    ring.add('a_to_b', 'lost')
    const kept = ring.add('a_to_b', 'kept')
    ring.add('a_to_b', 'more')
    ring.dropOldest(2)
    const readsBefore = bridge.callsOf('vsp_monitor_read').length
    bridge.answers.vsp_monitor_read = ({ from }) => ring.read(from as number, 1)
    emit(kept)
    await flushPromises()
    await new Promise((frame) => setTimeout(frame, 100))
    expect(shown(store.captures[ID].rows)).toEqual(['a_to_b 73 65 65 6E', 'gap 4', 'a_to_b 6B 65 70 74'])
    expect(bridge.callsOf('vsp_monitor_read')).toHaveLength(readsBefore + 1)
  })

  it('marks the rows of bytes sent from the panel, and sends with a history of what was typed', async () => {
    const store = await monitoring()
    bridge.answers.vsp_send = ({ data }) => ({ id: ID, to: 'a', bytes: atob(data as string).length })
    expect(await store.send(ID, 'a', Uint8Array.from([0x4f, 0x4b, 0xff]), 'OK\\xFF')).toBe(true)
    expect(await store.send(ID, 'b', Uint8Array.from([1]), '01')).toBe(true)
    expect(await store.send(ID, 'b', Uint8Array.from([1]), '01')).toBe(true)
    expect(bridge.callsOf('vsp_send')[0]).toEqual({ id: ID, to: 'a', data: btoa('OK\xff') })
    expect(store.history).toEqual(['OK\\xFF', '01'])
    emit({ ...ring.add('b_to_a', 'OK'), sent: true })
    expect(store.captures[ID].rows.map((row) => row.kind === 'data' && row.sent)).toEqual([true])
    bridge.answers.vsp_send = () => {
      throw 'pair not found'
    }
    expect(await store.send(ID, 'a', Uint8Array.from([1]), 'again')).toBe(false)
    expect(store.history).toHaveLength(2)
    expect(useAppErrorStore().message).toBe('pair not found')
  })

  it('keeps the view choices of each pair apart', async () => {
    const store = await monitoring()
    store.setView(ID, { split: 'crlf' })
    store.setView(ID, { direction: 'b_to_a' })
    expect(store.viewOf(ID)).toMatchObject({ split: 'crlf', direction: 'b_to_a', display: 'hex' })
    expect(store.viewOf('pty-other')).toMatchObject({ split: 'bytes', direction: 'both' })
  })

  it('reads on while an event or a read says more is waiting', async () => {
    const store = await monitoring()
    const first = ring.add('a_to_b', 'a')
    ring.add('a_to_b', 'b')
    ring.add('a_to_b', 'c')
    bridge.answers.vsp_monitor_read = ({ from }) => ring.read(from as number, 1)
    bridge.emit('vsp:traffic', [ring.slice([first], true)])
    // One read a drawn frame.
    await vi.waitFor(() => expect(shown(store.captures[ID].rows)).toEqual(['a_to_b 61', 'a_to_b 62', 'a_to_b 63']))
    expect(bridge.callsOf('vsp_monitor_read').map((args) => args.from)).toEqual([0, 1, 2])
  })

  it(`keeps at most ${MAX_ROWS} rows, dropping the oldest`, async () => {
    const store = await monitoring()
    const bytes = Array.from({ length: 16 * 1000 }, (_, i) => i & 0xff)
    const chunks = Array.from({ length: 101 }, () => ring.add('a_to_b', bytes))
    emit(...chunks.slice(0, 100))
    expect(store.captures[ID].rows).toHaveLength(MAX_ROWS)
    emit(chunks[100])
    const capture = store.captures[ID]
    expect(capture.rows).toHaveLength(MAX_ROWS)
    expect(capture.trimmed).toBe(1000)
    expect(capture.rows[0].key).toBe(1000)
    expect(capture.rows.at(-1)!.key).toBe(101_000 - 1)
  })

  it('stands still while paused and then shows what the core recorded meanwhile', async () => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'x'))
    store.setPaused(ID, true)
    emit(ring.add('b_to_a', 'y'))
    expect(shown(store.captures[ID].rows)).toEqual(['a_to_b 78'])
    store.setPaused(ID, false)
    await flushPromises()
    expect(shown(store.captures[ID].rows)).toEqual(['a_to_b 78', 'b_to_a 79'])
  })

  it('clears the list only, and saves from the first chunk after the clear', async () => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'old'), ring.add('a_to_b', 'old'))
    store.clear(ID)
    expect(store.captures[ID].rows).toEqual([])
    emit(ring.add('b_to_a', 'new'))
    expect(shown(store.captures[ID].rows)).toEqual(['b_to_a 6E 65 77'])
    expect(await store.save(ID, 'raw')).toEqual(['/home/u/Downloads/Movri VSP captures/pty-vsp0.txt'])
    expect(bridge.callsOf('vsp_monitor_save')).toEqual([{ id: ID, from: 2, format: 'raw' }])
  })

  it('saves everything kept when nothing was cleared', async () => {
    const store = await monitoring()
    await store.save(ID, 'text')
    expect(bridge.callsOf('vsp_monitor_save')).toEqual([{ id: ID, from: null, format: 'text' }])
  })

  it('shows what the ring kept for pairs already monitored at load, and follows their events', async () => {
    ring.add('a_to_b', 'before')
    ring.add('b_to_a', 'load')
    bridge.answers.vsp_monitor_status = () => [ring.status()]
    await usePairsStore().init()
    const store = useMonitorStore()
    await store.init()
    await flushPromises()
    emit(ring.add('a_to_b', '!'))
    expect(shown(store.captures[ID].rows)).toEqual([
      'a_to_b 62 65 66 6F 72 65',
      'b_to_a 6C 6F 61 64',
      'a_to_b 21',
    ])
    expect(bridge.callsOf('vsp_monitor_read')).toEqual([{ id: ID, from: 0, max_bytes: READ_MAX_BYTES }])
  })

  it('holds the recording when monitoring stops: the rows stay whole and savable until the next start or a clear', async () => {
    const store = await monitoring()
    emit(ring.add('a_to_b', 'kept'))
    // Recorded before the hold, but no event brought it yet: it is read.
    ring.add('b_to_a', 'unsent')
    bridge.answers.vsp_monitor_hold = () => ({ ...ring.status(), recording: false })
    await store.stop(ID)
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_hold')).toEqual([{ id: ID }])
    expect(bridge.callsOf('vsp_monitor_stop')).toEqual([])
    // Whatever follows the hold is not the capture's, by event or by read.
    emit(ring.add('a_to_b', 'late'))
    await flushPromises()
    const capture = store.captures[ID]
    expect([capture.stopped, capture.held, shown(capture.rows)]).toEqual([
      true,
      true,
      ['a_to_b 6B 65 70 74', 'b_to_a 75 6E 73 65 6E 74'],
    ])
    expect(await store.save(ID, 'raw')).toEqual(['/home/u/Downloads/Movri VSP captures/pty-vsp0.txt'])

    // The next start replaces the held ring with an empty one.
    ring.dropOldest(ring.chunks.length)
    ring.dropped = 0
    await store.start(ID)
    await flushPromises()
    expect([store.captures[ID].stopped, store.captures[ID].held, store.captures[ID].rows]).toEqual([false, false, []])
    emit(ring.add('b_to_a', 'new'))
    await store.stop(ID)
    // Clearing a held capture lets the core free it.
    await store.clear(ID)
    expect(store.captures[ID]).toBeUndefined()
    expect(bridge.callsOf('vsp_monitor_stop')).toEqual([{ id: ID }])
  })

  it('shows a capture held before the page loaded as stopped, whole and savable', async () => {
    ring.add('a_to_b', 'held')
    bridge.answers.vsp_monitor_status = () => [{ ...ring.status(), recording: false }]
    await usePairsStore().init()
    const store = useMonitorStore()
    await store.init()
    await flushPromises()
    const capture = store.captures[ID]
    expect([capture.stopped, capture.held, shown(capture.rows)]).toEqual([true, true, ['a_to_b 68 65 6C 64']])
  })

  it('forgets a pair that goes; a read that finds the monitor switched off elsewhere keeps the rows', async () => {
    const store = await monitoring()
    bridge.emit('vsp:stats', [])
    await flushPromises()
    expect(store.captures[ID]).toBeUndefined()

    bridge.emit('vsp:stats', [ptyPair('vsp0')])
    await store.start(ID)
    emit(ring.add('a_to_b', '1'))
    bridge.answers.vsp_monitor_read = () => {
      throw `the traffic monitor of ${ID} is off`
    }
    ring.add('a_to_b', '2')
    emit(ring.add('a_to_b', '3'))
    await flushPromises()
    expect([store.captures[ID].stopped, store.captures[ID].held, shown(store.captures[ID].rows)]).toEqual([
      true,
      false,
      ['a_to_b 31'],
    ])
    expect(useAppErrorStore().message).toBe('')
  })

  it('reports a failing command through the application error', async () => {
    const store = await monitoring()
    bridge.answers.vsp_monitor_save = () => {
      throw 'IO 错误: disk full'
    }
    expect(await store.save(ID, 'text')).toBeNull()
    expect(useAppErrorStore().message).toBe('IO 错误: disk full')
  })
})
