import { defineStore } from 'pinia'
import { shallowRef, watch } from 'vue'
import { invoke } from '../bridge'
import { useAppErrorStore } from './appError'
import { usePairsStore } from './pairs'

// A tap: an extra link on one side of a pair (a device pair's: its device),
// for one more program, with what crossed it.
export interface TapRecord {
  id: string
  pair: string
  side: 'a' | 'b'
  link: string
  read_only: boolean
  bytes_to_tap: number
  bytes_from_tap: number
  discarded: number
  lost: number
}

export type TapSide = TapRecord['side']

// The kinds whose sides can be shared.
const SHARED_KINDS = ['pty', 'device']

// Every pair's taps. Nothing pushes the counts: they are read again whenever
// the pair list is (every statistics tick), and only while some pair is of a
// kind that can have taps.
export const useTapsStore = defineStore('taps', () => {
  const pairs = usePairsStore()
  const appError = useAppErrorStore()
  const records = shallowRef<TapRecord[]>([])
  let reading = false
  // A failing read is reported once, not on every tick until it reads again.
  let failing = false
  let started = false
  // Bumped by every change made here: a read asked before a tap was added or
  // removed must not bring back the list as it was.
  let generation = 0

  function tapsOf(pair: string): TapRecord[] {
    return records.value.filter((record) => record.pair === pair)
  }

  // One read at a time: a tick that comes while one is out is served by it.
  async function refresh() {
    if (reading) return
    reading = true
    const asked = generation
    try {
      const list = await invoke<TapRecord[]>('vsp_taps')
      if (asked === generation && Array.isArray(list)) records.value = list
      failing = false
    } catch (failure) {
      if (!failing) appError.show(failure)
      failing = true
    } finally {
      reading = false
    }
  }

  function replace(list: TapRecord[]) {
    generation += 1
    records.value = list
  }

  // Adds a tap; no side leaves the core's default (a device pair's device).
  // Resolves whether the core took it; a refusal is shown.
  async function share(pair: string, side: TapSide | undefined, readOnly: boolean): Promise<boolean> {
    const args = side ? { id: pair, side, read_only: readOnly } : { id: pair, read_only: readOnly }
    const record = await appError.attemptValue(() => invoke<TapRecord>('vsp_share', args))
    if (!record) return false
    replace([...records.value.filter((old) => old.id !== record.id), record])
    return true
  }

  async function unshare(pair: string, tap: string): Promise<boolean> {
    if (!(await appError.attempt(() => invoke('vsp_unshare', { id: pair, tap })))) return false
    replace(records.value.filter((old) => old.id !== tap))
    return true
  }

  function init() {
    if (started) return
    started = true
    watch(
      () => pairs.pairs,
      (list) => {
        if (list.some((pair) => SHARED_KINDS.includes(pair.provider))) void refresh()
        else if (records.value.length) replace([])
      },
      { immediate: true },
    )
  }

  return { records, tapsOf, refresh, share, unshare, init }
})
