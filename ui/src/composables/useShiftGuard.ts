import { onBeforeUnmount, onMounted } from 'vue'

export const SHIFT_GUARD_MS = 600

// Tells a click on a button the pointer went to from a click on a button that
// came to the resting pointer because the layout moved: after a card is
// deleted, the next card's trash slides under the pointer, and the second
// click of a double-click would delete it too. `shifted` is called whenever
// the layout moves; `cameToPointer` then answers, for SHIFT_GUARD_MS, whether
// the pointer has not been moved onto the button since.
export function useShiftGuard() {
  let shiftedAt = Number.NEGATIVE_INFINITY
  // What was under the pointer where it last moved to.
  let under: EventTarget | null = null
  let x = Number.NaN
  let y = Number.NaN

  // A move to the same spot is the engine refreshing the hover after a layout
  // change, not the user.
  function onMove(event: PointerEvent) {
    if (event.clientX === x && event.clientY === y) return
    x = event.clientX
    y = event.clientY
    under = event.target
  }

  onMounted(() => window.addEventListener('pointermove', onMove, { capture: true, passive: true }))
  onBeforeUnmount(() => window.removeEventListener('pointermove', onMove, { capture: true }))

  function shifted() {
    shiftedAt = performance.now()
  }

  function cameToPointer(button: Element): boolean {
    if (performance.now() - shiftedAt >= SHIFT_GUARD_MS) return false
    return !(under instanceof Node && button.contains(under))
  }

  return { shifted, cameToPointer }
}
