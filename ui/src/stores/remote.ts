import { defineStore } from 'pinia'
import type { RemoteState } from '../records'
import { useLiveList } from './liveList'

// The connection of every remote pair: connected, or reconnecting with the
// last failure and the time to the next try.
export const useRemoteStore = defineStore('remote', () => {
  const list = useLiveList<RemoteState>('vsp_remote_state', 'vsp:remote')

  function stateOf(id: string): RemoteState | undefined {
    return list.byId.value.get(id)
  }

  // Milliseconds until the pair's next try as of `now`, or null when none is due.
  function retryInAt(id: string, now: number): number | null {
    const retry = stateOf(id)?.retry_in_ms
    if (retry === null || retry === undefined) return null
    return Math.max(0, list.receivedAt.value + retry - now)
  }

  return { states: list.items, stateOf, retryInAt, refresh: list.refresh, init: list.init }
})
