import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import { useAppErrorStore } from './appError'
import { useTickedList } from './tickedList'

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
  // The link whose program owns the DTR and RTS this tap shares; null while nobody does (absent from an older core).
  lines_owner?: string | null
}

export type TapSide = TapRecord['side']

// The kinds whose sides can be shared.
const SHARED_KINDS = ['pty', 'device', 'rfc2217']

// Every pair's taps, read on every statistics tick while some pair is of a
// kind that can have taps.
export const useTapsStore = defineStore('taps', () => {
  const appError = useAppErrorStore()
  const { records, refresh, replace, init } = useTickedList<TapRecord>('vsp_taps', (pair) => SHARED_KINDS.includes(pair.provider))

  function tapsOf(pair: string): TapRecord[] {
    return records.value.filter((record) => record.pair === pair)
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

  return { records, tapsOf, refresh, share, unshare, init }
})
