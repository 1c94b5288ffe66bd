import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import type { ServedRecord } from '../records'
import { useAppErrorStore } from './appError'
import { useTickedList } from './tickedList'

export type ServeSide = ServedRecord['side']
export type ServeMode = ServedRecord['mode']

// The pair sides served to the network, with their clients, read on every
// statistics tick while some pair is a PTY pair, the pairs the window serves.
export const useServedStore = defineStore('served', () => {
  const appError = useAppErrorStore()
  const { records, refresh, replace, init } = useTickedList<ServedRecord>('vsp_served', (pair) => pair.provider === 'pty')

  function servedOf(id: string): ServedRecord[] {
    return records.value.filter((record) => record.id === id)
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

  return { records, servedOf, refresh, serve, unserve, init }
})
