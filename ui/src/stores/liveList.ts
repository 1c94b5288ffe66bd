import { computed, ref, shallowRef } from 'vue'
import { invoke, listen, type BridgeEvent, type Unlisten } from '../bridge'

// A list the core always sends whole, one entry per pair: loaded by a
// command and replaced by every event that carries it. For use inside a
// setup store. `receivedAt` is the page time of the last replacement, for
// figures the core gives as "in so many milliseconds". `load` stands in for
// the command where the core answers one pair at a time.
export function useLiveList<T extends { id: string }>(
  command: string,
  event: string,
  load: () => Promise<T[]> = () => invoke<T[]>(command),
) {
  const items = shallowRef<T[]>([])
  const receivedAt = ref(0)
  const byId = computed(() => new Map(items.value.map((item) => [item.id, item])))
  let subscription: Promise<Unlisten> | null = null
  // Bumped by every replacement: a load that was answered before an event
  // but lands after it must not bring the older list back.
  let generation = 0

  function accept(list: T[]) {
    generation += 1
    items.value = list
    receivedAt.value = Date.now()
  }

  // One entry as a command answered it, in place of the pair's old one.
  function acceptOne(item: T) {
    const at = items.value.findIndex((candidate) => candidate.id === item.id)
    accept(at < 0 ? [...items.value, item] : items.value.map((old, index) => (index === at ? item : old)))
  }

  async function refresh() {
    const started = generation
    const list = await load()
    if (started === generation && Array.isArray(list)) accept(list)
  }

  // Listens first, so no change between the load and the subscription is lost.
  async function init() {
    if (subscription) return
    subscription = listen<T[]>(event, (received: BridgeEvent<T[]>) => {
      if (Array.isArray(received.payload)) accept(received.payload)
    })
    try {
      await subscription
    } catch (failure) {
      subscription = null // let a later init try again
      throw failure
    }
    await refresh()
  }

  return { items, receivedAt, byId, accept, acceptOne, refresh, init }
}
