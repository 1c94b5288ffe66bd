// Keeps the keyboard's focus inside a part of the page whose buttons come
// and go with its state (the update panel): when a change takes away the
// control that had the focus, the focus goes to the part's first control,
// else to the part itself, never to the page's body, where the keys would
// do nothing until the next Tab.
import { nextTick, watch, type Ref, type WatchSource } from 'vue'

const CONTROLS = 'button:not([disabled]), input:not([disabled]), a[href], [tabindex="0"]'

export function useFocusKept(root: Ref<HTMLElement | null>, state: WatchSource) {
  watch(
    state,
    async () => {
      const part = root.value
      if (!part?.contains(document.activeElement)) return
      await nextTick()
      const now = document.activeElement
      if (now && now !== part && part.contains(now)) return
      ;(part.querySelector<HTMLElement>(CONTROLS) ?? part).focus()
    },
    { flush: 'pre' },
  )
}
