// The capture read as text lines: each direction's bytes as escaped text,
// cut at each line feed, when the direction changes, and at a fixed width.
import type { MonitorRow } from './rows'
import { viewRows, type ViewRow } from './viewRows'

export { TEXT_ROW_CHARS, type TextRow } from './viewRows'
export type TextViewRow = ViewRow

export function textRows(rows: MonitorRow[]): ViewRow[] {
  return viewRows(rows, { display: 'text', split: 'lf' })
}
