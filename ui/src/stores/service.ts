import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { invoke, listen } from '../bridge'
import { usePairsStore } from './pairs'
import { useRemoteStore } from './remote'
import { useLinesStore } from './lines'
import { useSerialStore } from './serial'

// Where the pairs live: in the user's service (they outlive the window, and
// scripts see the same list), or in this window's own process.
export interface ServiceState {
  home: 'window' | 'service'
  connected: boolean
  socket: string
}

export interface TakePairsOutcome {
  started: string
  moved: string[]
  failed: { name: string; error: string }[]
}

interface SavedListing {
  pairs: { id: string }[]
}

export const useServiceStore = defineStore('service', () => {
  const pairs = usePairsStore()
  const serial = useSerialStore()
  const remote = useRemoteStore()
  const lines = useLinesStore()

  const state = shallowRef<ServiceState>({ home: 'window', connected: false, socket: '' })
  const savedIds = shallowRef<ReadonlySet<string>>(new Set())
  const moving = ref(false)
  const starting = ref(false)

  const inService = computed(() => state.value.home === 'service')
  // The service went away: the page keeps its last list, greyed, meanwhile.
  const lost = computed(() => inService.value && !state.value.connected)

  // While the service is gone the last answer stays, as the list does.
  async function refreshSaved() {
    if (lost.value) return
    if (!inService.value) {
      savedIds.value = new Set()
      return
    }
    const listing = await invoke<SavedListing>('vsp_saved_pairs')
    savedIds.value = new Set(listing.pairs.map((pair) => pair.id))
  }

  // Everything the page lists, as the (new) home of the pairs has it.
  async function reloadPairs() {
    await Promise.allSettled([
      pairs.refreshStatus(),
      pairs.refreshPairs(),
      serial.refresh(),
      lines.refresh(),
      remote.refresh(),
      refreshSaved(),
    ])
  }

  function accept(next: ServiceState) {
    const wasReachable = state.value.home === next.home && state.value.connected === next.connected
    state.value = next
    if (!wasReachable && (next.home === 'window' || next.connected)) void reloadPairs()
  }

  // A window without the service commands (an older shell) keeps its own pairs.
  async function init() {
    await listen<ServiceState>('service:state', (event) => {
      if (event.payload && typeof event.payload === 'object') accept(event.payload)
    })
    try {
      state.value = await invoke<ServiceState>('service_state')
      await refreshSaved()
    } catch {
      /* pairs stay in the window */
    }
  }

  // A pair made or removed elsewhere (a script saving with it) changes what is saved.
  watch(
    () => pairs.pairs.map((pair) => pair.id).join('\n'),
    () => {
      if (inService.value && !lost.value) void refreshSaved().catch(() => {})
    },
  )

  async function takePairs(): Promise<TakePairsOutcome> {
    moving.value = true
    try {
      return await invoke<TakePairsOutcome>('service_take_pairs')
    } finally {
      moving.value = false
    }
  }

  // Starts the service that went away; the window goes through it once it
  // answers (its "service:state" event says so).
  async function startAgain(): Promise<{ started: string }> {
    starting.value = true
    try {
      return await invoke<{ started: string }>('service_start')
    } finally {
      starting.value = false
    }
  }

  async function setSaved(id: string, saved: boolean) {
    try {
      await invoke('vsp_save_pair', { id, saved })
    } finally {
      await refreshSaved().catch(() => {})
    }
  }

  const isSaved = (id: string) => savedIds.value.has(id)

  return { state, inService, lost, moving, starting, savedIds, isSaved, init, takePairs, startAgain, setSaved, refreshSaved }
})
