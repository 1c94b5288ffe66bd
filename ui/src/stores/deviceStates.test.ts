import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { DeviceState, PairRecord } from '../records'
import { eachTestCore, startStore, statsTick } from '../testing/eachTestCore'
import { devicePair, ptyPair, type FakeCore } from '../testing/fakeBridge'
import { useAppErrorStore } from './appError'
import { useDeviceStatesStore } from './deviceStates'

const GPS = '/dev/serial/by-id/usb-u-blox_GNSS_receiver-if00'

function state(fields: Partial<DeviceState> = {}): DeviceState {
  return { id: 'device-gps', device: GPS, state: 'present', error: null, settings_refused: null, reopened: 0, ...fields }
}

let core: FakeCore
let answer: () => unknown

eachTestCore([ptyPair('bench')], (fresh) => {
  core = fresh
  answer = () => [state()]
  core.answers.vsp_device_states = () => answer()
})
const start = () => startStore(useDeviceStatesStore)
const tick = (pairs: PairRecord[]) => statsTick(core, pairs)

describe('device states', () => {
  it('are read on each statistics tick while a device pair is listed, and never otherwise', async () => {
    const store = await start()
    await tick([ptyPair('bench')])
    expect(core.callsOf('vsp_device_states')).toEqual([])

    const gps = devicePair('gps', GPS)
    await tick([ptyPair('bench'), gps])
    expect(core.callsOf('vsp_device_states')).toEqual([{}])
    expect(store.stateOf('device-gps')).toEqual(state())

    answer = () => [state({ state: 'gone', error: 'IO 错误: the device is gone' })]
    await tick([ptyPair('bench'), gps])
    expect(core.callsOf('vsp_device_states')).toHaveLength(2)
    expect(store.stateOf('device-gps')?.state).toBe('gone')

    await tick([ptyPair('bench')])
    expect(core.callsOf('vsp_device_states')).toHaveLength(2)
    expect(store.stateOf('device-gps')).toBeUndefined()
  })

  it('are read once at a time: ticks while a read is out wait for the next one', async () => {
    const store = await start()
    let release: (value: DeviceState[]) => void = () => {}
    answer = () => new Promise<DeviceState[]>((resolve) => (release = resolve))
    const gps = devicePair('gps', GPS)
    await tick([gps])
    await tick([gps])
    await tick([gps])
    expect(core.callsOf('vsp_device_states')).toHaveLength(1)
    release([state({ state: 'reopened', reopened: 1 })])
    await flushPromises()
    expect(store.stateOf('device-gps')?.reopened).toBe(1)
    await tick([gps])
    expect(core.callsOf('vsp_device_states')).toHaveLength(2)
  })

  it('report a failing read once, keep what they had, and report again only after a good read', async () => {
    const store = await start()
    const gps = devicePair('gps', GPS)
    await tick([gps])
    const appError = useAppErrorStore()
    answer = () => {
      throw 'IO 错误: cannot read the devices'
    }
    await tick([gps])
    expect(appError.message).toBe('IO 错误: cannot read the devices')
    appError.message = ''
    await tick([gps])
    expect(appError.message).toBe('')
    expect(store.stateOf('device-gps')).toEqual(state())
    answer = () => [state()]
    await tick([gps])
    answer = () => {
      throw 'IO 错误: again'
    }
    await tick([gps])
    expect(appError.message).toBe('IO 错误: again')
  })
})
