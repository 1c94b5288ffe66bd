import { defineStore } from 'pinia'
import { shallowRef, watch } from 'vue'
import { invoke } from '../bridge'
import type { FaultDirection, FaultPlan, FaultsRecord } from '../records'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

// The pairs' seeded faults with their counts. Nothing pushes the counts: they
// are read again whenever the pair list is (every statistics tick), and only
// while some pair's record says its faults are on.
export const useFaultsStore = defineStore('faults', () => {
  const pairs = usePairsStore()
  const appError = useAppErrorStore()
  const records = shallowRef<FaultsRecord[]>([])
  let reading = false
  // A failing read is reported once, not on every tick until it reads again.
  let failing = false
  let started = false
  // Bumped by every change made here: a read asked before faults were set
  // or switched off must not bring back the list as it was.
  let generation = 0

  function faultsOf(id: string): FaultsRecord | undefined {
    return records.value.find((record) => record.id === id)
  }

  // One read at a time: a tick that comes while one is out is served by it.
  async function refresh() {
    if (reading) return
    reading = true
    const asked = generation
    try {
      const list = await invoke<FaultsRecord[]>('vsp_faults')
      if (asked === generation && Array.isArray(list)) records.value = list
      failing = false
    } catch (failure) {
      if (!failing) appError.show(failure)
      failing = true
    } finally {
      reading = false
    }
  }

  function put(entry: FaultsRecord) {
    generation += 1
    records.value = [...records.value.filter((old) => old.id !== entry.id), entry]
  }

  // Sets one direction's faults in place of any it had; only the members
  // given are sent, the core's defaults stand for the rest.
  async function set(id: string, dir: FaultDirection, plan: Partial<FaultPlan>): Promise<boolean> {
    const entry = await appError.attemptValue(() => invoke<FaultsRecord>('vsp_set_faults', { id, dir, ...plan }))
    if (!entry) return false
    put(entry)
    return true
  }

  async function off(id: string, dir: FaultDirection): Promise<boolean> {
    const entry = await appError.attemptValue(() => invoke<FaultsRecord>('vsp_set_faults', { id, dir, off: true }))
    if (!entry) return false
    put(entry)
    return true
  }

  function init() {
    if (started) return
    started = true
    watch(
      () => pairs.pairs,
      (list) => {
        if (list.some((pair) => pair.faults === true)) void refresh()
        else if (records.value.length) {
          generation += 1
          records.value = []
        }
      },
      { immediate: true },
    )
  }

  return { records, faultsOf, refresh, set, off, init }
})
