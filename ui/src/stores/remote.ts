import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import type { RemoteState } from '../records'
import { useAppErrorStore } from './appError'
import { useLiveList } from './liveList'

// The connection of every remote pair: connected, or reconnecting with the
// last failure and the time to the next try.
export const useRemoteStore = defineStore('remote', () => {
  const list = useLiveList<RemoteState>('vsp_remote_state', 'vsp:remote')
  const appError = useAppErrorStore()

  function stateOf(id: string): RemoteState | undefined {
    return list.byId.value.get(id)
  }

  // Milliseconds until the pair's next try as of `now`, or null when none is due.
  function retryInAt(id: string, now: number): number | null {
    const retry = stateOf(id)?.retry_in_ms
    if (retry === null || retry === undefined) return null
    return Math.max(0, list.receivedAt.value + retry - now)
  }

  // Tries the pair's connection now instead of at its next turn; the outcome
  // comes with the next change of state. Resolves whether the core took it.
  async function retryNow(id: string): Promise<boolean> {
    return appError.attempt(() => invoke('vsp_remote_retry', { id }))
  }

  return { states: list.items, stateOf, retryInAt, retryNow, refresh: list.refresh, init: list.init }
})
