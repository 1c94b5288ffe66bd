import { defineStore } from 'pinia'
import { computed, shallowRef } from 'vue'
import { invoke, listen, type BridgeEvent, type Unlisten } from '../bridge'
import { byName } from '../pairName'
import type { DriverHealth, PairRecord, ParamScope, PortParams, ProviderStatus } from '../records'
import { useUiStore } from './ui'

export const NOTES_KEY = 'vsp-notes'

type Notes = Record<string, string>

// An unreadable entry counts as no notes; it stays on disk until the next
// write replaces it.
function loadNotes(): Notes {
  const text = localStorage.getItem(NOTES_KEY)
  if (!text) return {}
  try {
    const parsed: unknown = JSON.parse(text)
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
    const notes: Notes = {}
    for (const [id, note] of Object.entries(parsed)) {
      if (typeof note === 'string' && note) notes[id] = note
    }
    return notes
  } catch {
    return {}
  }
}

function sameIds(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false
  for (const id of a) if (!b.has(id)) return false
  return true
}

export const usePairsStore = defineStore('pairs', () => {
  const ui = useUiStore()

  const providers = shallowRef<ProviderStatus[]>([])
  // Replaced wholesale by every statistics tick, so nothing inside it is made
  // reactive: 500 records a second must stay cheap.
  const rawPairs = shallowRef<PairRecord[]>([])
  const notes = shallowRef<Notes>(loadNotes())
  const activity = shallowRef<Record<string, number>>({})
  // The pairs whose counters grew in the last tick; replaced only when that
  // changes, so a steady stream re-renders no card.
  const grewLastTick = shallowRef<ReadonlySet<string>>(new Set())
  const health = shallowRef<DriverHealth | null>(null)

  const lastCounters = new Map<string, [number, number]>()
  let subscription: Promise<Unlisten> | null = null

  // In name order (bulk2 before bulk10), whatever order the core keeps.
  const pairs = computed<PairRecord[]>(() => {
    const byId = notes.value
    return rawPairs.value
      .map((pair) => (Object.hasOwn(byId, pair.id) ? { ...pair, note: byId[pair.id] } : pair))
      .sort(byName)
  })

  function providerOf(kind: string): ProviderStatus | undefined {
    return providers.value.find((provider) => provider.kind === kind)
  }

  function applyStats(list: PairRecord[]) {
    const now = Date.now()
    let grown: Record<string, number> | null = null
    const grew = new Set<string>()
    for (const pair of list) {
      const last = lastCounters.get(pair.id)
      if (last && (pair.bytes_a_to_b > last[0] || pair.bytes_b_to_a > last[1])) {
        grown ??= { ...activity.value }
        grown[pair.id] = now
        grew.add(pair.id)
      }
      lastCounters.set(pair.id, [pair.bytes_a_to_b, pair.bytes_b_to_a])
    }
    if (lastCounters.size > list.length) forgetPairsNotIn(list)
    if (grown) activity.value = grown
    if (!sameIds(grew, grewLastTick.value)) grewLastTick.value = grew
    rawPairs.value = list
  }

  // A pair can also be removed by a script through the bridge; whatever the
  // page remembers of it goes with the first tick that no longer lists it.
  function forgetPairsNotIn(list: PairRecord[]) {
    const listed = new Set(list.map((pair) => pair.id))
    for (const id of lastCounters.keys()) if (!listed.has(id)) lastCounters.delete(id)
    const kept = Object.entries(activity.value).filter(([id]) => listed.has(id))
    if (kept.length < Object.keys(activity.value).length) activity.value = Object.fromEntries(kept)
  }

  function writeNotes(next: Notes) {
    notes.value = next
    localStorage.setItem(NOTES_KEY, JSON.stringify(next))
  }

  async function refreshStatus() {
    providers.value = await invoke<ProviderStatus[]>('vsp_status')
  }

  async function refreshPairs() {
    rawPairs.value = await invoke<PairRecord[]>('vsp_list_pairs')
  }

  async function refreshHealth() {
    try {
      health.value = await invoke<DriverHealth>('vsp_driver_health')
    } catch {
      health.value = null
    }
  }

  async function installDriver() {
    providers.value = await invoke<ProviderStatus[]>('vsp_install_driver')
    void refreshHealth()
  }

  async function fixDriver(): Promise<DriverHealth> {
    const result = await invoke<DriverHealth>('vsp_fix_driver')
    health.value = result
    await refreshStatus()
    await refreshPairs()
    return result
  }

  function getParams(id: string): Promise<PortParams[]> {
    return invoke<PortParams[]>('vsp_get_params', { id })
  }

  async function applyParams(id: string, scope: ParamScope | string, params: Record<string, string>) {
    await invoke('vsp_apply_params', { id, scope, params })
    await refreshPairs()
  }

  async function createPair(
    provider: string,
    name: string | null,
    portA: string | null,
    portB: string | null,
  ): Promise<PairRecord> {
    const command = { provider, name, port_a: portA, port_b: portB }
    const created = await invoke<PairRecord>('vsp_create_pair', { command })
    await refreshPairs()
    return created
  }

  // A local serial device behind a new link: the core opens the device at
  // `address` and answers the pair (side A the link, side B the device).
  async function createDevicePair(name: string | null, address: string): Promise<PairRecord> {
    const command = { provider: 'device', name, address }
    const created = await invoke<PairRecord>('vsp_create_pair', { command })
    await refreshPairs()
    return created
  }

  async function removePair(id: string) {
    await invoke('vsp_remove_pair', { id })
    if (ui.selectedPairId === id) ui.selectPair(null)
    const next = { ...notes.value }
    delete next[id]
    writeNotes(next)
    lastCounters.delete(id)
    if (Object.hasOwn(activity.value, id)) {
      const rest = { ...activity.value }
      delete rest[id]
      activity.value = rest
    }
    await refreshPairs()
  }

  function setNote(id: string, text: string) {
    const note = text.trim()
    const next = { ...notes.value }
    if (note) next[id] = note
    else delete next[id]
    writeNotes(next)
  }

  async function init() {
    if (subscription) return
    subscription = listen<PairRecord[]>('vsp:stats', (event: BridgeEvent<PairRecord[]>) => {
      if (Array.isArray(event.payload)) applyStats(event.payload)
    })
    try {
      await subscription
    } catch (failure) {
      subscription = null // let a later init try again
      throw failure
    }
    // All three run to their end even when one fails early.
    const loads = await Promise.allSettled([refreshStatus(), refreshPairs(), refreshHealth()])
    const failed = loads.find((load) => load.status === 'rejected')
    if (failed) throw (failed as PromiseRejectedResult).reason
  }

  return {
    providers,
    pairs,
    activity,
    grewLastTick,
    health,
    providerOf,
    refreshStatus,
    refreshPairs,
    refreshHealth,
    installDriver,
    fixDriver,
    getParams,
    applyParams,
    createPair,
    createDevicePair,
    removePair,
    setNote,
    init,
  }
})
