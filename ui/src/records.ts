// The records the core sends, read by member name.

export type ProviderKindText = 'pty' | 'com0com' | 'rfc2217' | 'device' | string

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
  // Present, and true, while either direction has seeded faults on.
  faults?: boolean
}

export type FaultDirection = 'a_to_b' | 'b_to_a'

export interface FaultCounts {
  chunks: number
  dropped: number
  flipped: number
  noise: number
  noise_bursts: number
  stalls: number
  delayed: number
  hangups: number
  hangup_lost: number
  parity: number
  framing: number
}

// One direction's faults as vsp_set_faults takes them; probabilities 0 to 1.
export interface FaultPlan {
  seed: number
  delay_ms: number
  jitter_ms: number
  drop: number
  flip: number
  noise: number
  noise_bytes: number
  stall: number
  stall_ms: number
  hangup: number
  hangup_ms: number
  parity: number
  framing: number
}

// One pair's entry of vsp_faults; a direction is null while its faults are off.
export interface FaultsRecord {
  id: string
  a_to_b: (FaultPlan & { counts: FaultCounts }) | null
  b_to_a: (FaultPlan & { counts: FaultCounts }) | null
}

// Where a replay's program left the recording: the bytes in hex and as
// quoted text with escapes.
export interface ReplayDifference {
  offset: number
  line: number
  recorded_hex: string
  recorded_text: string
  received_hex: string
  received_text: string
}

export type ReplayState = 'running' | 'finished' | 'differed' | 'stopped'

// One pair's entry of vsp_replays: the last report of the tool's replay.
export interface ReplayRecord {
  id: string
  side: 'a' | 'b'
  file: string
  state: ReplayState
  answers_given: number
  answers: number
  bytes_matched: number
  bytes_expected: number
  difference: ReplayDifference | null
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

// What a program set on one side with tcsetattr. Data bits and parity are
// null where the platform does not report them (Linux pseudo-terminals).
export interface LineSettings {
  baud_in: number
  baud_out: number
  data_bits: number | null
  parity: 'none' | 'odd' | 'even' | 'mark' | 'space' | null
  stop_bits: number
  rts_cts: boolean
  xon_xoff: boolean
}

export type MismatchName = 'baud' | 'data_bits' | 'parity' | 'stop_bits' | 'flow_control'

// Both sides of one pair; a side is null while its settings cannot be read.
export interface SerialState {
  id: string
  a: LineSettings | null
  b: LineSettings | null
  mismatch: MismatchName[]
  pacing: boolean
  // Remote pairs only: A is the local program, B what the server confirmed
  // (null until it has answered), refused what it did not take as asked.
  remote?: boolean
  refused?: MismatchName[]
}

// One side of a PTY pair's modem lines: its outputs (DTR, RTS, break), what
// it reads by the null-modem wiring (CTS, DSR, DCD) and RI, which only the
// user sets; driven once a supervised program set its DTR or RTS.
export interface ModemSide {
  dtr: boolean
  rts: boolean
  break: boolean
  cts: boolean
  dsr: boolean
  dcd: boolean
  ri: boolean
  driven: boolean
  counts: { cts: number; dsr: number; rng: number; dcd: number; brk: number }
}

export interface PairLines {
  id: string
  a: ModemSide
  b: ModemSide
}

// The connection of a pair whose side B is a serial port on another machine.
export interface RemoteState {
  id: string
  address: string
  state: 'connected' | 'reconnecting'
  detail: string | null
  retry_in_ms: number | null
  discarded_bytes: number
  // The server's modem lines as it last reported them; null before it has.
  modem?: { cts: boolean; dsr: boolean; ri: boolean; dcd: boolean } | null
}

// Whether a device pair's device is there: as opened with the pair, gone
// (unplugged, hung up, its path gone; `error` says why), or opened again at
// its path after it had gone. The pair keeps its link through all three.
export interface DeviceState {
  id: string
  device: string
  state: 'present' | 'gone' | 'reopened'
  error: string | null
  // What of the link's settings the device did not take.
  settings_refused: string | null
  reopened: number
}

// "PTY" for the pty provider, "RFC 2217" for remote ports (raw TCP ones
// included: the provider is the same), "Device" for a local serial device
// behind a link, the driver's own name for the rest.
export function providerLabel(provider: string): string {
  if (provider === 'pty') return 'PTY'
  if (provider === 'rfc2217') return 'RFC 2217'
  if (provider === 'device') return 'Device'
  return 'com0com'
}

// A pair's side served to the network: at the address it is bound to, as an
// RFC 2217 server or raw TCP, with the clients connected now, those turned
// away past the most it takes, and those dropped for taking nothing.
export interface ServedRecord {
  id: string
  side: 'a' | 'b'
  path: string
  address: string
  mode: 'rfc2217' | 'raw'
  clients: number
  refused: number
  dropped: number
}
