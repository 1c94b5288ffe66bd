import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { remoteState } from '../testing/serialRecords'
import { useRemoteStore } from './remote'

let bridge: FakeBridge

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(50_000)
  bridge = installFakeBridge({ vsp_remote_state: () => [remoteState('rfc2217-lab')] })
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__MOVRI_VSP__
})

describe('remote store', () => {
  it('loads the links, then counts the next try down from the event that announced it', async () => {
    const store = useRemoteStore()
    await store.init()
    expect(store.stateOf('rfc2217-lab')?.state).toBe('connected')
    expect(store.retryInAt('rfc2217-lab', Date.now())).toBeNull()

    vi.setSystemTime(60_000)
    const down = remoteState('rfc2217-lab', { state: 'reconnecting', detail: 'connection refused', retry_in_ms: 2000 })
    bridge.emit('vsp:remote', [down])
    expect(store.stateOf('rfc2217-lab')).toEqual(down)
    expect([60_000, 61_500, 62_000, 70_000].map((now) => store.retryInAt('rfc2217-lab', now))).toEqual([
      2000, 500, 0, 0,
    ])
    expect(store.retryInAt('rfc2217-other', 60_000)).toBeNull()
  })
})
