// One change at a time from a card: a change asked for while another runs,
// or while the service is gone, is not made. `busy` says one runs.
import { ref, type Ref } from 'vue'

export function useOneChange(serviceGone: Readonly<Ref<boolean>>) {
  const busy = ref(false)
  async function change(make: () => Promise<unknown>) {
    if (busy.value || serviceGone.value) return
    busy.value = true
    try {
      await make()
    } finally {
      busy.value = false
    }
  }
  return { busy, change }
}
