// Finding a run of bytes in the capture: within each direction's stream, so
// a match may run over the rows and chunks it was cut into, but never over
// bytes lost in a gap.
import type { Direction } from './records'
import type { MonitorRow } from './rows'
import type { DirectionFilter } from './viewRows'

// Where a match starts: the capture row's key and the byte in it.
export interface Match {
  key: number
  at: number
}

export function findAll(rows: readonly MonitorRow[], pattern: Uint8Array, direction: DirectionFilter = 'both'): Match[] {
  if (!pattern.length) return []
  const matches: Match[] = []
  // Per direction, the positions of partial matches still going: the start
  // of each and how many bytes of the pattern it has matched.
  const going = new Map<Direction, { start: Match; matched: number }[]>()
  for (const row of rows) {
    if (row.kind === 'gap') {
      going.clear()
      continue
    }
    if (row.kind === 'line') continue // the bytes on either side are one stream
    if (direction !== 'both' && row.dir !== direction) continue
    let partial = going.get(row.dir) ?? []
    for (let at = 0; at < row.bytes.length; at++) {
      const byte = row.bytes[at]
      const next: typeof partial = []
      for (const candidate of partial) {
        if (pattern[candidate.matched] !== byte) continue
        if (candidate.matched + 1 === pattern.length) matches.push(candidate.start)
        else next.push({ start: candidate.start, matched: candidate.matched + 1 })
      }
      if (byte === pattern[0]) {
        if (pattern.length === 1) matches.push({ key: row.key, at })
        else next.push({ start: { key: row.key, at }, matched: 1 })
      }
      partial = next
    }
    going.set(row.dir, partial)
  }
  return matches.sort((x, y) => x.key - y.key || x.at - y.at)
}

// The match after (or before) a position, going round at the ends; null when
// there is none.
export function nextMatch(matches: readonly Match[], from: Match | null, backwards: boolean): Match | null {
  if (!matches.length) return null
  const after = (m: Match, p: Match) => m.key > p.key || (m.key === p.key && m.at > p.at)
  if (!from) return backwards ? matches[matches.length - 1] : matches[0]
  if (backwards) {
    for (let i = matches.length - 1; i >= 0; i--) if (after(from, matches[i])) return matches[i]
    return matches[matches.length - 1]
  }
  return matches.find((m) => after(m, from)) ?? matches[0]
}
