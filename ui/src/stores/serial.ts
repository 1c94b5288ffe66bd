import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import type { SerialState } from '../records'
import { useLiveList } from './liveList'
import { usePairsStore } from './pairs'

// What the programs on each side of every pair set (baud rates, frame, flow
// control), whether the two sides agree, and whether the pair is paced.
export const useSerialStore = defineStore('serial', () => {
  const pairs = usePairsStore()
  const list = useLiveList<SerialState>('vsp_serial_state', 'vsp:serial')

  function stateOf(id: string): SerialState | undefined {
    return list.byId.value.get(id)
  }

  // Switches pacing; a refusal goes to the application error. Resolves
  // whether the core took it.
  async function setPacing(id: string, on: boolean): Promise<boolean> {
    try {
      list.acceptOne(await invoke<SerialState>('vsp_set_pacing', { id, on }))
      return true
    } catch (failure) {
      pairs.setError(failure)
      return false
    }
  }

  return { states: list.items, stateOf, setPacing, refresh: list.refresh, init: list.init }
})
