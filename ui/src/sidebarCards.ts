import type { PairRecord } from './records'

// Whether two sidebar lists draw the same cards. A card shows only these
// fields; a statistics tick usually changes nothing but the counters, and
// keeping the previous list then spares re-rendering hundreds of cards.
export function sameCards(before: readonly PairRecord[], after: readonly PairRecord[]): boolean {
  if (before.length !== after.length) return false
  return before.every((card, at) => {
    const pair = after[at]
    return (
      card.id === pair.id &&
      card.port_a === pair.port_a &&
      card.port_b === pair.port_b &&
      card.provider === pair.provider &&
      card.note === pair.note &&
      card.active === pair.active &&
      card.faults === pair.faults
    )
  })
}
