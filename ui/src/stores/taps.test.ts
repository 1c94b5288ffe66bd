import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { PairRecord } from '../records'
import { eachTestCore, startStore, statsTick } from '../testing/eachTestCore'
import { devicePair, ptyPair, type FakeCore } from '../testing/fakeBridge'
import { useAppErrorStore } from './appError'
import { useTapsStore, type TapRecord } from './taps'

function tap(fields: Partial<TapRecord> = {}): TapRecord {
  return {
    id: 'lab-a-tap1',
    pair: 'pty-lab',
    side: 'a',
    link: '/home/u/.movri/vsp/lab-a-tap1',
    read_only: false,
    bytes_to_tap: 0,
    bytes_from_tap: 0,
    discarded: 0,
    lost: 0,
    ...fields,
  }
}

let core: FakeCore
let listed: TapRecord[]

eachTestCore([], (fresh) => {
  core = fresh
  listed = []
  core.answers.vsp_taps = () => listed
})
const start = () => startStore(useTapsStore)
const tick = (pairs: PairRecord[]) => statsTick(core, pairs)

describe('taps', () => {
  it('are read on each statistics tick while a PTY or device pair is listed, and never otherwise', async () => {
    const store = await start()
    expect(core.callsOf('vsp_taps')).toEqual([])

    listed = [tap({ bytes_to_tap: 5 })]
    await tick([ptyPair('lab')])
    expect(core.callsOf('vsp_taps')).toEqual([{}])
    expect(store.tapsOf('pty-lab')).toEqual([tap({ bytes_to_tap: 5 })])

    listed = [tap({ bytes_to_tap: 9, lost: 2 }), tap({ id: 'gps-tap1', pair: 'device-gps', side: 'b' })]
    await tick([devicePair('gps', '/dev/ttyUSB0')])
    expect(core.callsOf('vsp_taps')).toHaveLength(2)
    expect(store.tapsOf('pty-lab')[0]).toMatchObject({ bytes_to_tap: 9, lost: 2 })
    expect(store.tapsOf('device-gps').map((record) => record.id)).toEqual(['gps-tap1'])

    await tick([])
    expect(core.callsOf('vsp_taps')).toHaveLength(2)
    expect(store.tapsOf('pty-lab')).toEqual([])
  })

  it('adds a tap with the side and read-only mark chosen (none: the core\'s default), removes one, and shows both at once', async () => {
    const store = await start()
    await tick([ptyPair('lab')])
    core.answers.vsp_share = ({ id, side, read_only }) =>
      tap({ id: side ? `lab-${side}-tap1` : 'gps-tap1', pair: id as string, side: (side as 'a' | 'b') ?? 'b', read_only: read_only as boolean })

    expect(await store.share('pty-lab', 'b', true)).toBe(true)
    expect(await store.share('device-gps', undefined, false)).toBe(true)
    expect(core.callsOf('vsp_share')).toEqual([
      { id: 'pty-lab', side: 'b', read_only: true },
      { id: 'device-gps', read_only: false },
    ])
    expect(store.tapsOf('pty-lab').map((record) => [record.id, record.read_only])).toEqual([['lab-b-tap1', true]])
    expect(store.tapsOf('device-gps').map((record) => record.id)).toEqual(['gps-tap1'])

    core.answers.vsp_unshare = () => null
    expect(await store.unshare('pty-lab', 'lab-b-tap1')).toBe(true)
    expect(core.callsOf('vsp_unshare')).toEqual([{ id: 'pty-lab', tap: 'lab-b-tap1' }])
    expect(store.tapsOf('pty-lab')).toEqual([])
  })

  it('keeps a tap just added when a read asked before it lands after it', async () => {
    const store = await start()
    let answerRead: (list: TapRecord[]) => void = () => {}
    core.answers.vsp_taps = () => new Promise((resolve) => (answerRead = resolve))
    core.emit('vsp:stats', [ptyPair('lab')])
    core.answers.vsp_share = () => tap()
    await store.share('pty-lab', 'a', false)
    answerRead([])
    await flushPromises()
    expect(store.tapsOf('pty-lab')).toEqual([tap()])
  })

  it('shows the core\'s refusal as the window shows failures, and keeps what it had', async () => {
    const store = await start()
    listed = [tap()]
    await tick([ptyPair('lab')])
    core.answers.vsp_share = () => {
      throw 'a remote pair\'s sides cannot be shared'
    }
    core.answers.vsp_unshare = () => {
      throw 'pty-lab has no tap lab-a-tap9 (its taps: lab-a-tap1)'
    }
    expect(await store.share('pty-lab', 'a', false)).toBe(false)
    expect(useAppErrorStore().message).toBe('a remote pair\'s sides cannot be shared')
    expect(await store.unshare('pty-lab', 'lab-a-tap9')).toBe(false)
    expect(useAppErrorStore().message).toBe('pty-lab has no tap lab-a-tap9 (its taps: lab-a-tap1)')
    expect(store.tapsOf('pty-lab')).toEqual([tap()])
  })
})
