// The records the core sends, read by member name.

export type ProviderKindText = 'pty' | 'com0com' | string

export interface ProviderStatus {
  kind: ProviderKindText
  available: boolean
  detail?: string | null
}

export interface PairRecord {
  id: string
  provider: ProviderKindText
  port_a: string
  port_b: string
  active: boolean
  bytes_a_to_b: number
  bytes_b_to_a: number
  note: string | null
}

export interface DriverHealth {
  secure_boot: boolean | null
  com0com_devices: number
  worst_problem: number | null
  signature_blocked: boolean
}

// One map per port, A then B: parameter name to value.
export type PortParams = Record<string, string>

export type ParamScope = 'both' | 'a' | 'b'

// "PTY" for the pty provider, the driver's own name for everything else.
export function providerLabel(provider: string): string {
  return provider === 'pty' ? 'PTY' : 'com0com'
}
