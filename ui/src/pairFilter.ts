import { pairName } from './pairName'
import { providerLabel, type PairRecord } from './records'

export type ActivityChip = 'all' | 'active' | 'inactive'

// Every link lives in the one link folder, so the folder tells no pair from
// another: a path is searched from its file name on. Anything else (a remote
// address, a driver's port name) is searched whole.
function searchedPart(path: string): string {
  return path.startsWith('/') ? path.slice(path.lastIndexOf('/') + 1) : path
}

// The pairs the sidebar lists for a search text and an activity chip, in the
// order given. The text matches anywhere in the name, the provider, the note
// and the paths' file names.
export function filterPairs(pairs: readonly PairRecord[], text: string, chip: string): PairRecord[] {
  const search = text.trim().toLowerCase()
  return pairs.filter((pair) => {
    if (chip === 'active' && !pair.active) return false
    if (chip === 'inactive' && pair.active) return false
    if (!search) return true
    const fields = [
      pairName(pair),
      pair.provider,
      providerLabel(pair.provider),
      pair.note ?? '',
      searchedPart(pair.port_a),
      searchedPart(pair.port_b),
    ]
    return fields.join(' ').toLowerCase().includes(search)
  })
}
