import type { PairRecord } from './records'

// What a person calls a pair: the name it was given at creation (its id
// after the provider), or, for a remote pair, the address it reaches.
export function pairName(pair: PairRecord): string {
  if (pair.provider === 'rfc2217') return pair.port_b
  const prefix = `${pair.provider}-`
  return pair.id.startsWith(prefix) ? pair.id.slice(prefix.length) : pair.id
}

const names = new Intl.Collator('en', { numeric: true, sensitivity: 'base' })

// By name, numbers by their value (bulk2 before bulk10), letter case aside;
// names that compare equal keep a fixed order by id.
export function byName(a: PairRecord, b: PairRecord): number {
  return names.compare(pairName(a), pairName(b)) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}
