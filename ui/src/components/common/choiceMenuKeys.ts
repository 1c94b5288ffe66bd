// What a key does to a list of choices that opens under its button (the
// styled stand-in for a drop-down): open it on the option in force, move
// the lit option, choose it, or close the list leaving the choice as it was.
export type MenuStep =
  | { kind: 'open'; at: number }
  | { kind: 'move'; at: number }
  | { kind: 'choose'; at: number }
  | { kind: 'close' }
  | null

// at: the option in force while closed, the lit one while open.
export function menuStep(key: string, open: boolean, at: number, count: number): MenuStep {
  if (!open) return ['Enter', ' ', 'ArrowDown', 'ArrowUp'].includes(key) ? { kind: 'open', at } : null
  switch (key) {
    case 'ArrowDown':
      return { kind: 'move', at: Math.min(at + 1, count - 1) }
    case 'ArrowUp':
      return { kind: 'move', at: Math.max(at - 1, 0) }
    case 'Home':
      return { kind: 'move', at: 0 }
    case 'End':
      return { kind: 'move', at: count - 1 }
    case 'Enter':
    case ' ':
      return { kind: 'choose', at }
    case 'Escape':
    case 'Tab':
      return { kind: 'close' }
  }
  return null
}
