// The selected rows as plain text, one line per row as the list shows them:
// time, direction, hex and ASCII (or the decoded text), columns aligned.
import { asciiBytes, hexBytes, timeText, type TimeMode } from './format'
import { directionLabel } from './records'
import { BYTES_PER_ROW, type MonitorRow } from './rows'
import type { TextViewRow } from './textLines'

const TIME_WIDTH = 15 // "14:03:07.250031"
const HEX_WIDTH = BYTES_PER_ROW * 3 - 1

export function rowLine(row: MonitorRow | TextViewRow, timeMode: TimeMode, gapText: (bytes: number) => string): string {
  if (row.kind === 'gap') return gapText(row.droppedBytes)
  if (row.kind === 'line') return `${timeText(timeMode, row.timeUs, row.deltaUs).padEnd(TIME_WIDTH)} ${row.text}`
  const time = (row.first ? timeText(timeMode, row.timeUs, row.deltaUs) : '').padEnd(TIME_WIDTH)
  const body = row.kind === 'data' ? `${hexBytes(row.bytes).padEnd(HEX_WIDTH)}  ${asciiBytes(row.bytes)}` : row.text
  return `${time} ${directionLabel(row.dir)} ${body}`
}

export function rowsText(
  rows: readonly (MonitorRow | TextViewRow)[],
  timeMode: TimeMode,
  gapText: (bytes: number) => string,
): string {
  return rows.map((row) => rowLine(row, timeMode, gapText)).join('\n') + '\n'
}
