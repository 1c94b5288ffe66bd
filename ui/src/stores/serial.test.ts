import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { SerialState } from '../records'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { lineSide, serialState } from '../testing/serialRecords'
import { useAppErrorStore } from './appError'
import { useSerialStore } from './serial'

let bridge: FakeBridge
let current: SerialState[]

beforeEach(() => {
  current = [serialState('pty-vsp0'), serialState('pty-vsp1')]
  bridge = installFakeBridge({
    vsp_serial_state: () => current,
    vsp_set_pacing: ({ id, on }) => {
      current = current.map((state) => (state.id === id ? { ...state, pacing: on as boolean } : state))
      return current.find((state) => state.id === id) ?? Promise.reject(`IO 错误: pair ${id} not found`)
    },
  })
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__MOVRI_VSP__
})

describe('serial store', () => {
  it('loads the states once, then follows every event whole', async () => {
    const store = useSerialStore()
    await store.init()
    await store.init()
    expect(bridge.callsOf('vsp_serial_state')).toHaveLength(1)
    expect(bridge.listenerCount('vsp:serial')).toBe(1)
    expect(store.stateOf('pty-vsp1')?.mismatch).toEqual([])

    const fast = lineSide({ baud_in: 115200, baud_out: 115200 })
    bridge.emit('vsp:serial', [serialState('pty-vsp1', { b: fast, mismatch: ['baud'] })])
    expect(store.stateOf('pty-vsp1')).toEqual(serialState('pty-vsp1', { b: fast, mismatch: ['baud'] }))
    expect(store.stateOf('pty-vsp0')).toBeUndefined()
  })

  it('keeps an event that came while a load was on its way', async () => {
    let answer!: (states: SerialState[]) => void
    bridge.answers.vsp_serial_state = () => new Promise((resolve) => (answer = resolve))
    const store = useSerialStore()
    const started = store.init()
    await new Promise((resolve) => setTimeout(resolve))
    bridge.emit('vsp:serial', [serialState('pty-new')])
    answer([serialState('pty-old')])
    await started
    expect(store.states.map((state) => state.id)).toEqual(['pty-new'])
  })

  it('switches pacing and takes the answer as the pair state', async () => {
    const store = useSerialStore()
    await store.init()
    expect(await store.setPacing('pty-vsp1', true)).toBe(true)
    expect(bridge.callsOf('vsp_set_pacing')).toEqual([{ id: 'pty-vsp1', on: true }])
    expect(store.states.map((state) => [state.id, state.pacing])).toEqual([
      ['pty-vsp0', false],
      ['pty-vsp1', true],
    ])
  })

  it('shows a refused switch in the error toast and changes nothing', async () => {
    const store = useSerialStore()
    await store.init()
    expect(await store.setPacing('pty-gone', true)).toBe(false)
    expect(useAppErrorStore().message).toBe('IO 错误: pair pty-gone not found')
    expect(store.states.map((state) => state.pacing)).toEqual([false, false])
  })
})
