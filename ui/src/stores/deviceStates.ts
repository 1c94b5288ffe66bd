import { defineStore } from 'pinia'
import { computed } from 'vue'
import type { DeviceState } from '../records'
import { useTickedList } from './tickedList'

// Whether each device pair's device is there, gone or reopened, read on
// every statistics tick (and after a creation) while some pair is a device pair.
export const useDeviceStatesStore = defineStore('deviceStates', () => {
  const { records: states, refresh, init } = useTickedList<DeviceState>('vsp_device_states', (pair) => pair.provider === 'device')
  const byId = computed(() => new Map(states.value.map((state) => [state.id, state])))

  function stateOf(id: string): DeviceState | undefined {
    return byId.value.get(id)
  }

  return { states, stateOf, refresh, init }
})
