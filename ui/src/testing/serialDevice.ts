// A serial port as the core lists it (vsp_devices), for tests: a plain
// port under /dev with nothing known of its maker; fields overridable.
import type { SerialDevice } from '../stores/devices'

export function serialDevice(name: string, fields: Partial<SerialDevice> = {}): SerialDevice {
  return {
    name,
    path: `/dev/${name}`,
    by_id: [],
    driver: 'serial',
    vendor_id: null,
    product_id: null,
    manufacturer: null,
    product: null,
    serial_number: null,
    interface: null,
    ...fields,
  }
}
