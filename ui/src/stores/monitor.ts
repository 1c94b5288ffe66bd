import { defineStore } from 'pinia'
import { markRaw, reactive, shallowReactive, shallowRef, watch } from 'vue'
import { invoke, listen, type BridgeEvent, type Unlisten } from '../bridge'
import type { CaptureFormat, MonitorSlice, MonitorStatus } from '../monitor/records'
import { decodeBase64, entryRows, type MonitorRow } from '../monitor/rows'
import { DEFAULT_VIEW, type ViewChoice } from '../monitor/viewRows'
import { errorText } from '../errorText'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

export const MAX_ROWS = 100_000
// One read a frame at most (see nextFrame), so this bounds a frame's work.
export const READ_MAX_BYTES = 65_536
export const HISTORY_LENGTH = 20

// The page reads the ring at most once per drawn frame: a stream faster than
// the page can show then costs it one read a frame, and what the ring drops
// meanwhile shows as a gap, instead of reads back to back that leave the
// window no time to draw.
function nextFrame(): Promise<void> {
  return new Promise((drawn) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => drawn())
    else setTimeout(drawn, 16)
  })
}

// What the panel of one monitored pair shows. The rows array is changed in
// place (100 000 rows must stay cheap); `version` tells the screens it did.
export interface PairCapture {
  id: string
  capacity: number
  droppedBytes: number
  rows: MonitorRow[]
  version: number
  // Rows dropped from the front since the capture began, so a list that is
  // not following the end can keep the same rows in view.
  trimmed: number
  paused: boolean
  // Monitoring was switched off: the rows stay, to read and copy, until they
  // are cleared or monitoring starts again.
  stopped: boolean
  // Stopped with the core still keeping the recording (held), so it can be
  // saved; false once the core has let it go.
  held: boolean
  // The first chunk after the last clear: what a save starts from.
  clearSeq: number | null
  // How many times the list was cleared.
  clears: number
}

// Where the page stands in a pair's stream. `streamBytes` is the number of
// bytes the ring has taken in before `nextSeq` since monitoring began: when a
// read starts later than `nextSeq`, the core's dropped total minus it is
// exactly what was lost in between.
interface Cursor {
  nextSeq: number
  streamBytes: number
  lastDropped: number
  lastTimeUs: number | null
  nextKey: number
  reading: boolean
  readAgain: boolean
  // The stream outran a read going back over older bytes: an event skipped
  // ahead past it, or the ring dropped bytes before it could read them.
  // Reading back ends there and the events carry on.
  overtaken: boolean
  // Held: the recording ends before this chunk, and nothing after it belongs to the capture.
  endSeq: number | null
}

export const useMonitorStore = defineStore('monitor', () => {
  const pairs = usePairsStore()
  const appError = useAppErrorStore()

  const captures = shallowRef<Record<string, PairCapture>>({})
  const cursors = new Map<string, Cursor>()
  let subscription: Promise<Unlisten> | null = null

  function track(status: MonitorStatus): PairCapture {
    const known = captures.value[status.id]
    if (known) return known
    const capture = shallowReactive<PairCapture>({
      id: status.id,
      capacity: status.capacity,
      droppedBytes: status.dropped_bytes,
      rows: markRaw([]),
      version: 0,
      trimmed: 0,
      paused: false,
      stopped: false,
      held: false,
      clearSeq: null,
      clears: 0,
    })
    cursors.set(status.id, restartedCursor(status, 0))
    captures.value = { ...captures.value, [status.id]: capture }
    return capture
  }

  // Everything before the ring's oldest chunk has been dropped.
  function restartedCursor(status: MonitorStatus, nextKey: number): Cursor {
    return {
      nextSeq: status.first_seq,
      streamBytes: status.dropped_bytes,
      lastDropped: status.dropped_bytes,
      lastTimeUs: null,
      nextKey,
      reading: false,
      readAgain: false,
      overtaken: false,
      endSeq: null,
    }
  }

  function untrack(id: string) {
    if (!captures.value[id]) return
    const rest = { ...captures.value }
    delete rest[id]
    captures.value = rest
    cursors.delete(id)
  }

  function pushRows(capture: PairCapture, cursor: Cursor, rows: MonitorRow[]) {
    capture.rows.push(...rows)
    cursor.nextKey += rows.length
  }

  // Adds what the slice brings after the cursor. A slice read from the
  // cursor that starts later shows bytes the ring dropped: they become a gap
  // row. An event that starts later answers 'gap': a read fills it.
  function take(capture: PairCapture, cursor: Cursor, slice: MonitorSlice, readFromCursor: boolean): 'taken' | 'gap' {
    capture.capacity = slice.capacity
    capture.droppedBytes = slice.dropped_bytes
    if (slice.dropped_bytes < cursor.lastDropped) {
      // Switched off and on again elsewhere: a new ring with its own count.
      Object.assign(cursor, restartedCursor(slice, cursor.nextKey))
    }
    cursor.lastDropped = slice.dropped_bytes
    const before = capture.rows.length
    if (readFromCursor && slice.first_seq > cursor.nextSeq) {
      const lost = slice.dropped_bytes - cursor.streamBytes
      pushRows(capture, cursor, [{ kind: 'gap', key: cursor.nextKey, droppedBytes: lost }])
      cursor.streamBytes += lost
      cursor.nextSeq = slice.first_seq
      cursor.overtaken = true
    }
    // An event that skipped ahead because the page fell behind: what it
    // left out is not read back, and shows as a gap of its own. Where the
    // event starts in the stream makes the gap exact also when the page was
    // further behind than the event's own count.
    if (!readFromCursor && skipsAhead(slice, cursor)) {
      const lost = slice.bytes_before !== undefined ? slice.bytes_before - cursor.streamBytes : slice.skipped_bytes!
      if (lost > 0) pushRows(capture, cursor, [{ kind: 'gap', key: cursor.nextKey, droppedBytes: lost }])
      cursor.streamBytes += lost
      cursor.nextSeq = slice.chunks[0].seq
    }
    let answer: 'taken' | 'gap' = 'taken'
    for (const chunk of slice.chunks) {
      if (cursor.endSeq !== null && chunk.seq >= cursor.endSeq) break
      if (chunk.seq < cursor.nextSeq) continue
      if (chunk.seq > cursor.nextSeq) {
        answer = 'gap'
        break
      }
      const bytes = decodeBase64(chunk.data)
      const delta = cursor.lastTimeUs === null ? null : chunk.time_us - cursor.lastTimeUs
      pushRows(capture, cursor, entryRows(chunk, bytes, delta, cursor.nextKey))
      cursor.lastTimeUs = chunk.time_us
      cursor.streamBytes += bytes.length
      cursor.nextSeq = chunk.seq + 1
    }
    if (capture.rows.length !== before) {
      const excess = capture.rows.length - MAX_ROWS
      if (excess > 0) {
        capture.rows.splice(0, excess)
        capture.trimmed += excess
      }
      capture.version++
    }
    return answer
  }

  function skipsAhead(slice: MonitorSlice, cursor: Cursor): boolean {
    const firstSeq = slice.chunks[0]?.seq
    return (slice.skipped_bytes ?? 0) > 0 && firstSeq !== undefined && firstSeq > cursor.nextSeq
  }

  // Reads the ring from the cursor until the page has caught up. An event
  // that comes meanwhile asks for one more round instead of a second reader.
  async function readOn(id: string) {
    const cursor = cursors.get(id)
    if (!cursor) return
    if (cursor.reading) {
      cursor.readAgain = true
      return
    }
    cursor.reading = true
    cursor.overtaken = false
    try {
      let more = true
      let reads = 0
      const unread = () => cursor.endSeq === null || cursor.nextSeq < cursor.endSeq
      while (more && unread() && !captures.value[id]?.paused && cursors.get(id) === cursor) {
        if (reads++) await nextFrame()
        if (captures.value[id]?.paused || cursors.get(id) !== cursor) break
        if (cursor.overtaken && !cursor.readAgain) break
        cursor.readAgain = false
        const slice = await invoke<MonitorSlice>('vsp_monitor_read', { id, from: cursor.nextSeq, max_bytes: READ_MAX_BYTES })
        const capture = captures.value[id]
        if (!capture || cursors.get(id) !== cursor || capture.paused) break
        take(capture, cursor, slice, true)
        more = (slice.more && !cursor.overtaken) || cursor.readAgain
      }
    } catch (failure) {
      await forgetIfOff(id, failure)
    } finally {
      cursor.reading = false
    }
  }

  // A read fails when monitoring was switched off behind the page's back;
  // then the pair is simply no longer monitored. Anything else is reported.
  async function forgetIfOff(id: string, failure: unknown) {
    try {
      const monitored = await invoke<MonitorStatus[]>('vsp_monitor_status')
      if (!monitored.some((status) => status.id === id)) {
        markStopped(id)
        return
      }
    } catch {
      /* report the first failure */
    }
    appError.show(failure)
  }

  function onTraffic(slices: MonitorSlice[]) {
    for (const slice of slices) {
      // A stopped capture keeps its rows until the user starts again. A late
      // event adds to a held one only what was recorded before the hold (see
      // take); to one the core let go, nothing.
      const known = captures.value[slice.id]
      if (known?.stopped && !known.held) continue
      const capture = track(slice)
      const cursor = cursors.get(slice.id)!
      if (capture.paused) continue
      // Taken even while a read goes back over older bytes (what the read
      // then brings from before the event is passed over). An event that
      // skipped ahead says the stream outruns the reads: the reading back
      // ends, so a full-speed stream costs the page its events only.
      if (skipsAhead(slice, cursor)) cursor.overtaken = true
      if (take(capture, cursor, slice, false) === 'gap' || slice.more) void readOn(slice.id)
    }
  }

  async function init() {
    if (subscription) return
    subscription = listen<MonitorSlice[]>('vsp:traffic', (event: BridgeEvent<MonitorSlice[]>) => {
      if (Array.isArray(event.payload)) onTraffic(event.payload)
    })
    try {
      await subscription
    } catch (failure) {
      subscription = null // let the next panel try again
      appError.show(failure)
      return
    }
    await appError.attempt(async () => {
      for (const status of await invoke<MonitorStatus[]>('vsp_monitor_status')) {
        track(status)
        if (status.recording === false) markHeld(status)
        void readOn(status.id)
      }
    })
  }

  // A new start begins an empty list: the rows of a stopped capture go, as
  // the core's held recording does.
  async function start(id: string) {
    await appError.attempt(async () => {
      const status = await invoke<MonitorStatus>('vsp_monitor_start', { id })
      if (captures.value[id]?.stopped) untrack(id)
      track(status)
      void readOn(id)
    })
  }

  // Stopping holds the recording: the core adds nothing more but keeps it,
  // so the rows stay whole (what no event brought yet is read) and savable.
  async function stop(id: string) {
    await appError.attempt(async () => {
      const status = await invoke<MonitorStatus>('vsp_monitor_hold', { id })
      if (!captures.value[id]) return
      markHeld(status)
      void readOn(id)
    })
  }

  function markHeld(status: MonitorStatus) {
    const capture = captures.value[status.id]
    const cursor = cursors.get(status.id)
    if (!capture || !cursor) return
    cursor.endSeq = status.next_seq
    capture.stopped = true
    capture.held = true
    capture.paused = false
  }

  // The core let the recording go: only the rows shown are left.
  function markStopped(id: string) {
    const capture = captures.value[id]
    if (!capture) return
    cursors.delete(id)
    capture.stopped = true
    capture.held = false
    capture.paused = false
  }

  // Paused, the list stands still while the core keeps recording; going on
  // reads what came meanwhile (what the ring no longer holds shows as a gap).
  function setPaused(id: string, paused: boolean) {
    const capture = captures.value[id]
    if (!capture || capture.paused === paused) return
    capture.paused = paused
    if (!paused) void readOn(id)
  }

  // While recording, clearing is the page's own: the core's ring stays, and
  // a save leaves out what came before. A stopped capture goes, and the
  // memory the core held for it with it.
  async function clear(id: string) {
    const capture = captures.value[id]
    if (capture?.stopped) {
      untrack(id)
      if (capture.held) await appError.attempt(() => invoke('vsp_monitor_stop', { id }))
      return
    }
    const cursor = cursors.get(id)
    if (!capture || !cursor) return
    capture.clearSeq = cursor.nextSeq
    capture.trimmed += capture.rows.length
    capture.rows.length = 0
    capture.clears++
    cursor.lastTimeUs = null
    capture.version++
  }

  // How the user reads each pair's capture, kept while the application runs.
  const views = reactive<Record<string, ViewChoice>>({})

  function viewOf(id: string): ViewChoice {
    return views[id] ?? DEFAULT_VIEW
  }

  function setView(id: string, change: Partial<ViewChoice>) {
    views[id] = { ...viewOf(id), ...change }
  }

  // What was sent from the panel, newest last, without repeats in a row.
  const history = shallowRef<string[]>([])

  // Writes bytes into one side of the pair, as a program on the other side
  // would; they come back through the monitor marked as sent from here.
  async function send(id: string, to: 'a' | 'b', bytes: Uint8Array, typed: string): Promise<boolean> {
    let binary = ''
    for (const byte of bytes) binary += String.fromCharCode(byte)
    const done = await appError.attempt(() => invoke('vsp_send', { id, to, data: btoa(binary) }))
    if (done && history.value.at(-1) !== typed) history.value = [...history.value, typed].slice(-HISTORY_LENGTH)
    return done
  }

  // The full paths of the files written, or null when it failed (reported).
  async function save(id: string, format: CaptureFormat): Promise<string[] | null> {
    const from = captures.value[id]?.clearSeq ?? null
    return (await appError.attemptValue(() => invoke<string[]>('vsp_monitor_save', { id, from, format }))) ?? null
  }

  // Shows a saved file in the file manager. Resolves to why that failed, in
  // the core's words, or null: the panel says it where the file was named.
  async function reveal(path: string): Promise<string | null> {
    try {
      await invoke('update_reveal', { path })
      return null
    } catch (failure) {
      return errorText(failure)
    }
  }

  // A pair that is gone takes its capture with it.
  watch(
    () => pairs.pairs,
    (list) => {
      const listed = new Set(list.map((pair) => pair.id))
      for (const id of Object.keys(captures.value)) if (!listed.has(id)) untrack(id)
    },
  )

  return { captures, init, start, stop, setPaused, clear, save, reveal, viewOf, setView, history, send }
})
