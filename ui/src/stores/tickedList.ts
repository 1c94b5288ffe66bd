import { shallowRef, watch } from 'vue'
import { invoke } from '../bridge'
import type { PairRecord } from '../records'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

// A list the core answers on request (served sides, taps, device states...)
// that nothing pushes: it is read again whenever the pair list is (every
// statistics tick), and only while some pair is one that has such entries
// (wanted); with none, the list is emptied. For use inside a store's setup.
export function useTickedList<T>(command: string, wanted: (pair: PairRecord) => boolean) {
  const pairs = usePairsStore()
  const appError = useAppErrorStore()
  const records = shallowRef<T[]>([])
  let reading = false
  // A failing read is reported once, not on every tick until it reads again.
  let failing = false
  let started = false
  // Bumped by every change the store makes itself: a read asked before it
  // must not bring back the list as it was.
  let generation = 0

  // One read at a time: a tick that comes while one is out is served by it.
  async function refresh() {
    if (reading) return
    reading = true
    const asked = generation
    try {
      const list = await invoke<T[]>(command)
      if (asked === generation && Array.isArray(list)) records.value = list
      failing = false
    } catch (failure) {
      if (!failing) appError.show(failure)
      failing = true
    } finally {
      reading = false
    }
  }

  // The list as a change the store made leaves it.
  function replace(list: T[]) {
    generation += 1
    records.value = list
  }

  function init() {
    if (started) return
    started = true
    watch(
      () => pairs.pairs,
      (list: PairRecord[]) => {
        if (list.some(wanted)) void refresh()
        else if (records.value.length) replace([])
      },
      { immediate: true },
    )
  }

  return { records, refresh, replace, init }
}
