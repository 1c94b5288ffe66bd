import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invoke } from '../bridge'
import { errorText } from '../errorText'
import { useAppErrorStore } from './appError'

// One of the machine's serial ports as vsp_devices describes it; what the
// system does not say is null.
export interface SerialDevice {
  name: string
  path: string
  by_id: string[]
  driver: string | null
  vendor_id: string | null
  product_id: string | null
  manufacturer: string | null
  product: string | null
  serial_number: string | null
  interface: number | null
}

// The path to join a device by: its first /dev/serial/by-id name, which stays
// the same when the adapter comes back as another ttyUSB, else its node.
export function stablePath(device: SerialDevice): string {
  return device.by_id[0] ?? device.path
}

// The machine's serial ports, read when asked (nothing pushes them: a port
// plugged in later shows at the next load).
export const useDevicesStore = defineStore('devices', () => {
  const appError = useAppErrorStore()
  const devices = ref<SerialDevice[]>([])
  const loaded = ref(false)
  // Why the last load failed, as the core said it; empty after a good one.
  // (A dialog covers the application error's toast.)
  const failure = ref('')
  let latest = 0

  // Reads the list again; a failure goes to the application error and keeps
  // the list as it was. When loads overlap, the last one asked for wins.
  // Resolves whether this load was taken.
  async function load(): Promise<boolean> {
    const asked = ++latest
    let found: SerialDevice[]
    try {
      found = await invoke<SerialDevice[]>('vsp_devices')
    } catch (refusal) {
      appError.show(refusal)
      if (asked === latest) failure.value = errorText(refusal)
      return false
    }
    if (asked !== latest) return false
    failure.value = ''
    devices.value = found
    loaded.value = true
    return true
  }

  return { devices, loaded, failure, load }
})
