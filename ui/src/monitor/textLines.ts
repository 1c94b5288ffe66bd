// The capture read as text: each direction's bytes decoded as UTF-8 and cut
// into lines at each line feed, when the direction changes, and at a fixed
// width, so that the text view keeps the list's fixed row height. Control
// characters show as escapes ("\r", "\n", "\x00"; a backslash as "\\") so
// that line endings stay visible with any font.
import type { Direction } from './records'
import type { GapRow, MonitorRow } from './rows'

export const TEXT_ROW_CHARS = 64
// Keys of text rows: the key of the byte row where the line starts, times this,
// plus the line's number within that row (16 bytes start at most 17 lines).
const KEY_SCALE = 32

export interface TextRow {
  kind: 'text'
  key: number
  dir: Direction
  timeUs: number
  deltaUs: number | null
  // Starts a line (a wrapped line's further rows show no time).
  first: boolean
  text: string
}

export type TextViewRow = TextRow | GapRow

const ESCAPES: Record<string, string> = { '\r': '\\r', '\n': '\\n', '\t': '\\t', '\\': '\\\\' }

function visible(char: string): string {
  const escape = ESCAPES[char]
  if (escape) return escape
  const code = char.charCodeAt(0)
  if (code < 0x20 || code === 0x7f) return `\\x${code.toString(16).toUpperCase().padStart(2, '0')}`
  return char
}

export function textRows(rows: readonly MonitorRow[]): TextViewRow[] {
  const out: TextViewRow[] = []
  const decoders = new Map<Direction, TextDecoder>()
  let line = null as TextRow | null
  let linesInRow = 0

  const close = () => {
    if (line && line.text) out.push(line)
    line = null
  }

  for (const row of rows) {
    if (row.kind === 'gap') {
      close()
      decoders.clear() // what was cut in half is gone
      out.push({ ...row, key: row.key * KEY_SCALE })
      continue
    }
    if (line && line.dir !== row.dir) close()
    linesInRow = 0
    let decoder = decoders.get(row.dir)
    if (!decoder) {
      decoder = new TextDecoder('utf-8')
      decoders.set(row.dir, decoder)
    }
    for (const char of decoder.decode(row.bytes, { stream: true })) {
      if (!line) {
        line = { kind: 'text', key: row.key * KEY_SCALE + linesInRow++, dir: row.dir, timeUs: row.timeUs, deltaUs: row.deltaUs, first: true, text: '' }
      } else if (line.text.length >= TEXT_ROW_CHARS) {
        out.push(line)
        line = { ...line, key: row.key * KEY_SCALE + linesInRow++, first: false, text: '' }
      }
      line.text += visible(char)
      if (char === '\n') close()
    }
  }
  close()
  return out
}
