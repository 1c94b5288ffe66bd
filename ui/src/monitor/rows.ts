// The monitor's list is made of rows of fixed height: up to 16 bytes of one
// chunk each, a line event (a side's DTR, RTS, RI or break changed) where it
// came among the bytes, or a marker where the core's ring dropped bytes
// before the page could read them. A row's key only grows, so keys order rows and survive the
// oldest rows being dropped.
import { faultEventText, lineEventText, type Direction, type MonitorChunk } from './records'

export const BYTES_PER_ROW = 16

export interface DataRow {
  kind: 'data'
  key: number
  dir: Direction
  timeUs: number
  // Time since the chunk before this one (either direction); null for the first seen.
  deltaUs: number | null
  // The first row of its chunk (the one that shows the time).
  first: boolean
  // Written from the monitor panel, not by a program on the ports.
  sent?: boolean
  bytes: Uint8Array
}

export interface GapRow {
  kind: 'gap'
  key: number
  droppedBytes: number
}

export interface LineRow {
  kind: 'line'
  key: number
  dir: Direction // the side whose line changed: a_to_b is side A
  timeUs: number
  deltaUs: number | null
  text: string // "A DTR on"
  // A seeded fault's row ("A>B fault: seed 7"): dir is the direction struck.
  fault?: true
}

export type MonitorRow = DataRow | LineRow | GapRow

export function decodeBase64(data: string): Uint8Array {
  const binary = atob(data)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

// The rows of one chunk, keys from firstKey on; the rows share the chunk's bytes.
export function chunkRows(chunk: MonitorChunk, bytes: Uint8Array, deltaUs: number | null, firstKey: number): DataRow[] {
  const rows: DataRow[] = []
  for (let at = 0; at < bytes.length; at += BYTES_PER_ROW) {
    rows.push({
      kind: 'data',
      key: firstKey + rows.length,
      dir: chunk.dir,
      timeUs: chunk.time_us,
      deltaUs,
      first: at === 0,
      ...(chunk.sent ? { sent: true } : {}),
      bytes: bytes.subarray(at, at + BYTES_PER_ROW),
    })
  }
  return rows
}

// The row of a line event (a chunk with "line"), or of the chunk's bytes:
// what the list is made of, one entry of the ring after another.
export function entryRows(
  chunk: MonitorChunk,
  bytes: Uint8Array,
  deltaUs: number | null,
  firstKey: number,
): (DataRow | LineRow)[] {
  if (chunk.fault) {
    const text = faultEventText(chunk.dir, chunk.fault)
    return [{ kind: 'line', key: firstKey, dir: chunk.dir, timeUs: chunk.time_us, deltaUs, text, fault: true }]
  }
  if (!chunk.line) return chunkRows(chunk, bytes, deltaUs, firstKey)
  const text = lineEventText(chunk.dir, chunk.line)
  return [{ kind: 'line', key: firstKey, dir: chunk.dir, timeUs: chunk.time_us, deltaUs, text }]
}
