import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { serialDevice } from '../testing/serialDevice'
import { useAppErrorStore } from './appError'
import { stablePath, useDevicesStore, type SerialDevice } from './devices'


const adapter = serialDevice('ttyUSB0', {
  by_id: ['/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0'],
  driver: 'ftdi_sio',
  vendor_id: '0403',
  product_id: '6001',
  manufacturer: 'FTDI',
  product: 'FT232R USB UART',
  serial_number: 'A50285BI',
  interface: 0,
})

let bridge: FakeBridge

beforeEach(() => {
  bridge = installFakeBridge({ vsp_devices: () => [serialDevice('ttyS0'), adapter] })
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__MOVRI_VSP__
})

describe('devices store', () => {
  it('loads the ports with vsp_devices, and again when asked', async () => {
    const store = useDevicesStore()
    expect(store.loaded).toBe(false)
    expect(await store.load()).toBe(true)
    expect(bridge.callsOf('vsp_devices')).toEqual([{}])
    expect(store.devices).toEqual([serialDevice('ttyS0'), adapter])
    expect(store.loaded).toBe(true)

    bridge.answers.vsp_devices = () => []
    expect(await store.load()).toBe(true)
    expect(store.devices).toEqual([])
  })

  it('keeps the list it had when a load fails, and says why', async () => {
    const store = useDevicesStore()
    await store.load()
    bridge.answers.vsp_devices = () => {
      throw 'IO 错误: the serial ports\' folder /sys/class/tty cannot be read: Permission denied (os error 13)'
    }
    expect(await store.load()).toBe(false)
    expect(store.devices).toEqual([serialDevice('ttyS0'), adapter])
    expect(useAppErrorStore().message).toContain('/sys/class/tty')
    expect(store.failure).toBe(useAppErrorStore().message)
    bridge.answers.vsp_devices = () => [adapter]
    expect(await store.load()).toBe(true)
    expect(store.failure).toBe('')
  })

  it('keeps the answer of the last load when an earlier one answers after it', async () => {
    const store = useDevicesStore()
    let answerFirst: (value: SerialDevice[]) => void = () => {}
    bridge.answers.vsp_devices = () => new Promise<SerialDevice[]>((resolve) => (answerFirst = resolve))
    const first = store.load()
    bridge.answers.vsp_devices = () => [adapter]
    expect(await store.load()).toBe(true)
    answerFirst([serialDevice('ttyS0')])
    expect(await first).toBe(false)
    expect(store.devices).toEqual([adapter])
  })

  it('joins a device by its by-id name where it has one', () => {
    expect(stablePath(adapter)).toBe('/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0')
    expect(stablePath(serialDevice('ttyS0'))).toBe('/dev/ttyS0')
  })
})
