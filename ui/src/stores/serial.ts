import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import type { SerialState } from '../records'
import { useLiveList } from './liveList'
import { useAppErrorStore } from './appError'

// What the programs on each side of every pair set (baud rates, frame, flow
// control), whether the two sides agree, and whether the pair is paced.
export const useSerialStore = defineStore('serial', () => {
  const appError = useAppErrorStore()
  const list = useLiveList<SerialState>('vsp_serial_state', 'vsp:serial')

  function stateOf(id: string): SerialState | undefined {
    return list.byId.value.get(id)
  }

  // Switches pacing; a refusal goes to the application error. Resolves
  // whether the core took it.
  async function setPacing(id: string, on: boolean): Promise<boolean> {
    const state = await appError.attemptValue(() => invoke<SerialState>('vsp_set_pacing', { id, on }))
    if (state) list.acceptOne(state)
    return state !== undefined
  }

  return { states: list.items, stateOf, setPacing, refresh: list.refresh, init: list.init }
})
