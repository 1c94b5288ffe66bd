import type { PairRecord } from './records'

export type ActivityChip = 'all' | 'active' | 'inactive'

// The pairs the sidebar lists for a search text and an activity chip, in the
// store's order. The text matches anywhere in the ports, provider and note.
export function filterPairs(pairs: readonly PairRecord[], text: string, chip: string): PairRecord[] {
  const search = text.trim().toLowerCase()
  return pairs.filter((pair) => {
    if (chip === 'active' && !pair.active) return false
    if (chip === 'inactive' && pair.active) return false
    if (!search) return true
    const haystack = [pair.port_a, pair.port_b, pair.provider, pair.note ?? ''].join(' ').toLowerCase()
    return haystack.includes(search)
  })
}
