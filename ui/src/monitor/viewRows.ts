// The rows the list shows, made from the capture's rows of 16 bytes as the
// user chose to read them: as hex or as text; cut as they came (each chunk
// in rows of 16 bytes) or into lines at CR, LF or CR LF or after a silence;
// one direction or both. A view is kept up to date piece by piece as rows
// come and go, never rebuilt from the whole capture on each change.
import type { TimeMode } from './format'
import { EscapingDecoder } from './escapes'
import type { Direction } from './records'
import { BYTES_PER_ROW, type DataRow, type GapRow, type LineRow, type MonitorRow } from './rows'

export type Display = 'hex' | 'text'
export type RowSplit = 'bytes' | 'cr' | 'lf' | 'crlf' | 'silence'
export type DirectionFilter = 'both' | Direction

export interface ViewChoice {
  display: Display
  split: RowSplit
  // The silence that ends a line when split is 'silence'.
  silenceMs: number
  direction: DirectionFilter
  timeMode: TimeMode
}

export const DEFAULT_VIEW: Readonly<ViewChoice> = { display: 'hex', split: 'bytes', silenceMs: 100, direction: 'both', timeMode: 'clock' }

export const TEXT_ROW_CHARS = 64
// A derived row's key: the key of the capture row where it starts, times
// this, plus its number among the rows starting there (16 bytes start at
// most 17 rows), so keys still grow along the list.
const KEY_SCALE = 32

// Where a shown row starts in the capture: the capture row's key and the
// byte in it.
export interface Origin {
  origin: number
  at: number
}

export interface TextRow {
  kind: 'text'
  key: number
  dir: Direction
  timeUs: number
  deltaUs: number | null
  // Starts a line (a wrapped line's further rows show no time).
  first: boolean
  sent?: boolean
  text: string
}

export type ViewRow = ((DataRow | TextRow | LineRow) & Partial<Origin>) | (GapRow & Partial<Origin>)

export function originOf(row: ViewRow): Origin {
  return { origin: row.origin ?? row.key, at: row.at ?? 0 }
}

interface OpenLine {
  key: number
  origin: number
  at: number
  dir: Direction
  sent: boolean
  timeUs: number
  deltaUs: number | null
  first: boolean
  bytes: number[]
  pieces: string[]
  chars: number
}

// Cuts the capture's rows into shown rows; the line still open is given
// apart (it may still grow) by `openRow`.
class RowBuilder {
  private line: OpenLine | null = null
  // Bytes taken into the open line so far came after a CR (for CR LF).
  private afterCr = false
  private lastTimeUs: number | null = null
  private decoders = new Map<Direction, EscapingDecoder>()
  private startsInRow = 0
  private pieces: string[] = []

  constructor(
    private readonly choice: ViewChoice,
    private readonly out: ViewRow[],
  ) {}

  feed(row: MonitorRow) {
    if (row.kind === 'gap') {
      this.close()
      this.decoders.clear() // what was cut in half is gone
      this.out.push({ ...row, key: row.key * KEY_SCALE, origin: row.key, at: 0 })
      return
    }
    const { choice } = this
    if (choice.direction !== 'both' && row.dir !== choice.direction) return
    if (row.kind === 'line') {
      // A row of its own between the bytes it came between; the decoders
      // carry on, since the bytes around it are one stream.
      this.close()
      this.lastTimeUs = row.timeUs
      this.out.push({ ...row, key: row.key * KEY_SCALE, origin: row.key, at: 0 })
      return
    }
    const line = this.line
    if (
      line &&
      (line.dir !== row.dir ||
        line.sent !== !!row.sent ||
        (choice.split === 'bytes' && row.first) ||
        (choice.split === 'silence' && this.lastTimeUs !== null && row.timeUs - this.lastTimeUs >= choice.silenceMs * 1000))
    ) {
      this.close()
    }
    this.lastTimeUs = row.timeUs
    this.startsInRow = 0
    const text = choice.display === 'text'
    let decoder = this.decoders.get(row.dir)
    if (text && !decoder) {
      decoder = new EscapingDecoder()
      this.decoders.set(row.dir, decoder)
    }
    for (let at = 0; at < row.bytes.length; at++) {
      const byte = row.bytes[at]
      if (!this.line) this.open(row, at, true)
      if (text) {
        this.pieces.length = 0
        decoder!.push(byte, this.pieces)
        for (const piece of this.pieces) {
          if (this.line!.chars + piece.length > TEXT_ROW_CHARS) this.wrap(row, at)
          this.line!.pieces.push(piece)
          this.line!.chars += piece.length
        }
      } else {
        if (this.line!.bytes.length === BYTES_PER_ROW) this.wrap(row, at)
        this.line!.bytes.push(byte)
      }
      if (this.endsLine(byte)) this.close()
      else this.afterCr = byte === 0x0d
    }
    if (choice.split === 'bytes') this.close()
  }

  private endsLine(byte: number): boolean {
    switch (this.choice.split) {
      case 'lf':
        return byte === 0x0a
      case 'cr':
        return byte === 0x0d
      case 'crlf':
        return byte === 0x0a && this.afterCr
      default:
        return false
    }
  }

  private open(row: DataRow, at: number, first: boolean) {
    this.line = {
      key: row.key * KEY_SCALE + this.startsInRow++,
      origin: row.key,
      at,
      dir: row.dir,
      sent: !!row.sent,
      timeUs: first ? row.timeUs : this.line!.timeUs,
      deltaUs: first ? row.deltaUs : this.line!.deltaUs,
      first,
      bytes: [],
      pieces: [],
      chars: 0,
    }
  }

  // A line too long for one row goes on in the next, without a time.
  private wrap(row: DataRow, at: number) {
    this.out.push(this.rowOf(this.line!))
    this.open(row, at, false)
  }

  close() {
    if (this.line && (this.line.bytes.length || this.line.chars)) this.out.push(this.rowOf(this.line))
    this.line = null
    this.afterCr = false
  }

  openRow(): ViewRow | null {
    return this.line && (this.line.bytes.length || this.line.chars) ? this.rowOf(this.line) : null
  }

  private rowOf(line: OpenLine): ViewRow {
    const base = { key: line.key, dir: line.dir, timeUs: line.timeUs, deltaUs: line.deltaUs, first: line.first, origin: line.origin, at: line.at }
    const sent = line.sent ? { sent: true } : {}
    return this.choice.display === 'text'
      ? { kind: 'text', ...base, ...sent, text: line.pieces.join('') }
      : { kind: 'data', ...base, ...sent, bytes: Uint8Array.from(line.bytes) }
  }
}

// First index in rows whose value is above `key` by `keyOf`.
function firstAbove<T>(rows: readonly T[], key: number, keyOf: (row: T) => number): number {
  let low = 0
  let high = rows.length
  while (low < high) {
    const middle = (low + high) >> 1
    if (keyOf(rows[middle]) > key) high = middle
    else low = middle + 1
  }
  return low
}

// The capture as the user chose to read it. `update` brings it up to date
// with the capture's rows; `trimmed` counts the rows dropped from its front.
export class RowView {
  rows: ViewRow[] = []
  trimmed = 0
  private builder: RowBuilder
  private lastKey = -1
  private clears = 0
  private hasOpenRow = false
  // Rows of 16 bytes of both directions as hex: the capture's own rows.
  private readonly same: boolean

  constructor(readonly choice: Readonly<ViewChoice>) {
    this.same = choice.display === 'hex' && choice.split === 'bytes' && choice.direction === 'both'
    this.builder = new RowBuilder(choice, this.rows)
  }

  update(source: MonitorRow[], trimmed: number, clears: number): void {
    if (this.same) {
      this.rows = source
      this.trimmed = trimmed
      return
    }
    if (clears !== this.clears) {
      this.clears = clears
      this.trimmed += this.rows.length
      this.rows.length = 0
      this.hasOpenRow = false
      this.builder = new RowBuilder(this.choice, this.rows)
      this.lastKey = -1
    }
    if (this.hasOpenRow) this.rows.pop()
    const firstKey = source.length ? source[0].key : Infinity
    const drop = firstAbove(this.rows, firstKey - 1, (row) => originOf(row).origin)
    if (drop) {
      this.rows.splice(0, drop)
      this.trimmed += drop
    }
    for (let i = firstAbove(source, this.lastKey, (row) => row.key); i < source.length; i++) this.builder.feed(source[i])
    if (source.length) this.lastKey = Math.max(this.lastKey, source[source.length - 1].key)
    const open = this.builder.openRow()
    this.hasOpenRow = open !== null
    if (open) this.rows.push(open)
  }
}

// The capture's rows read with one choice, all at once.
export function viewRows(source: MonitorRow[], choice: Partial<ViewChoice>): ViewRow[] {
  const view = new RowView({ ...DEFAULT_VIEW, ...choice })
  view.update(source, 0, 0)
  return view.rows
}

// The index of the shown row that holds the capture's byte `at` of row `key`.
export function rowIndexAt(rows: readonly ViewRow[], key: number, at: number): number {
  const position = (row: ViewRow) => {
    const { origin, at: start } = originOf(row)
    return origin * 65536 + start
  }
  return Math.max(0, firstAbove(rows, key * 65536 + at, position) - 1)
}
