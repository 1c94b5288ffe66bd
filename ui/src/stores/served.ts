import { defineStore } from 'pinia'
import { shallowRef, watch } from 'vue'
import { invoke } from '../bridge'
import type { ServedRecord } from '../records'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

export type ServeSide = ServedRecord['side']
export type ServeMode = ServedRecord['mode']

// The pair sides served to the network, with their clients. Nothing pushes
// the counts: they are read again whenever the pair list is (every
// statistics tick), and only while some pair is a PTY pair, the pairs the
// window serves.
export const useServedStore = defineStore('served', () => {
  const pairs = usePairsStore()
  const appError = useAppErrorStore()
  const records = shallowRef<ServedRecord[]>([])
  let reading = false
  // A failing read is reported once, not on every tick until it reads again.
  let failing = false
  let started = false
  // Bumped by every change made here: a read asked before a side was served
  // or stopped must not bring back the list as it was.
  let generation = 0

  function servedOf(id: string): ServedRecord[] {
    return records.value.filter((record) => record.id === id)
  }

  // One read at a time: a tick that comes while one is out is served by it.
  async function refresh() {
    if (reading) return
    reading = true
    const asked = generation
    try {
      const list = await invoke<ServedRecord[]>('vsp_served')
      if (asked === generation && Array.isArray(list)) records.value = list
      failing = false
    } catch (failure) {
      if (!failing) appError.show(failure)
      failing = true
    } finally {
      reading = false
    }
  }

  function replace(list: ServedRecord[]) {
    generation += 1
    records.value = list
  }

  // Serves one side; an empty address leaves the core's choice (loopback,
  // any free port). Resolves whether the core took it; a refusal is shown.
  async function serve(id: string, side: ServeSide, mode: ServeMode, listen: string): Promise<boolean> {
    const address = listen.trim()
    const args = address ? { id, side, mode, listen: address } : { id, side, mode }
    const record = await appError.attemptValue(() => invoke<ServedRecord>('vsp_serve', args))
    if (!record) return false
    replace([...records.value.filter((old) => old.id !== id || old.side !== side), record])
    return true
  }

  async function unserve(id: string, side: ServeSide): Promise<boolean> {
    if (!(await appError.attempt(() => invoke('vsp_unserve', { id, side })))) return false
    replace(records.value.filter((old) => old.id !== id || old.side !== side))
    return true
  }

  function init() {
    if (started) return
    started = true
    watch(
      () => pairs.pairs,
      (list) => {
        if (list.some((pair) => pair.provider === 'pty')) void refresh()
        else if (records.value.length) replace([])
      },
      { immediate: true },
    )
  }

  return { records, servedOf, refresh, serve, unserve, init }
})
