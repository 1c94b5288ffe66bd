import { defineStore } from 'pinia'
import { computed, shallowRef, watch } from 'vue'
import { invoke } from '../bridge'
import type { DeviceState } from '../records'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

// Whether each device pair's device is there, gone or reopened. Nothing
// pushes it: it is read again whenever the pair list is (every statistics
// tick, and after a creation), and only while some pair is a device pair.
export const useDeviceStatesStore = defineStore('deviceStates', () => {
  const pairs = usePairsStore()
  const appError = useAppErrorStore()
  const states = shallowRef<DeviceState[]>([])
  const byId = computed(() => new Map(states.value.map((state) => [state.id, state])))
  let reading = false
  // A failing read is reported once, not on every tick until it reads again.
  let failing = false
  let started = false

  function stateOf(id: string): DeviceState | undefined {
    return byId.value.get(id)
  }

  // One read at a time: a tick that comes while one is out is served by it.
  async function refresh() {
    if (reading) return
    reading = true
    try {
      const list = await invoke<DeviceState[]>('vsp_device_states')
      if (Array.isArray(list)) states.value = list
      failing = false
    } catch (failure) {
      if (!failing) appError.show(failure)
      failing = true
    } finally {
      reading = false
    }
  }

  function init() {
    if (started) return
    started = true
    watch(
      () => pairs.pairs,
      (list) => {
        if (list.some((pair) => pair.provider === 'device')) void refresh()
        else if (states.value.length) states.value = []
      },
      { immediate: true },
    )
  }

  return { states, stateOf, refresh, init }
})
