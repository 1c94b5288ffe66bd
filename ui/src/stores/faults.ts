import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import type { FaultDirection, FaultPlan, FaultsRecord } from '../records'
import { useAppErrorStore } from './appError'
import { useTickedList } from './tickedList'

// The pairs' seeded faults with their counts, read on every statistics tick
// while some pair's record says its faults are on.
export const useFaultsStore = defineStore('faults', () => {
  const appError = useAppErrorStore()
  const { records, refresh, replace, init } = useTickedList<FaultsRecord>('vsp_faults', (pair) => pair.faults === true)

  function faultsOf(id: string): FaultsRecord | undefined {
    return records.value.find((record) => record.id === id)
  }

  function put(entry: FaultsRecord) {
    replace([...records.value.filter((old) => old.id !== entry.id), entry])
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

  return { records, faultsOf, refresh, set, off, init }
})
