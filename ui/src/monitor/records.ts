// The traffic monitor's records as the core sends them, read by member name.

export type Direction = 'a_to_b' | 'b_to_a'

export interface MonitorStatus {
  id: string
  capacity: number
  first_seq: number
  next_seq: number
  dropped_bytes: number
  // In a status (not in a slice): false while held, the ring kept to read
  // and save with nothing more added.
  recording?: boolean
}

export interface MonitorChunk {
  seq: number
  dir: Direction
  time_us: number
  data: string // base64
  // Written by the panel's send line (vsp_send), not by a program.
  sent?: boolean
  // A line event (no data): what changed at the side "dir" comes from.
  line?: LineEvent
  // A seeded fault (no data): what the faults did to the chunk after it.
  fault?: FaultEvent
}

export type FaultEvent =
  | { kind: 'seed'; seed: number }
  | { kind: 'drop' | 'flip' | 'noise' | 'parity' | 'framing'; bytes: number; at: number }
  | { kind: 'stall' | 'delay' | 'hangup'; ms: number }

// "break": the side holds a break (on) or let it go; "break_sent": it sent
// one, which the other side received.
export type LineName = 'dtr' | 'rts' | 'ri' | 'break' | 'break_sent'

export interface LineEvent {
  name: LineName
  on: boolean
}

export interface MonitorSlice extends MonitorStatus {
  chunks: MonitorChunk[]
  more: boolean
  // In an event: bytes left out before its first chunk because the page fell
  // behind (never read back).
  skipped_bytes?: number
  // In an event: the bytes the monitor took in before its first chunk.
  bytes_before?: number
}

export type CaptureFormat = 'text' | 'raw' | 'twin'

// A line event in words, as a text capture gives it: "A DTR on", and a
// break A sent as "B break received", at the side that felt it.
export function lineEventText(dir: Direction, line: LineEvent): string {
  const side = dir === 'a_to_b' ? 'A' : 'B'
  if (line.name === 'break_sent') return `${side === 'A' ? 'B' : 'A'} break received`
  const label = line.name === 'break' ? 'break' : line.name.toUpperCase()
  return `${side} ${label} ${line.on ? 'on' : 'off'}`
}

// How the capture names a direction, on screen, in copies and in saved text.
export function directionLabel(dir: Direction): string {
  return dir === 'a_to_b' ? 'A>B' : 'B>A'
}

// A fault in words, as a text capture gives it: "A>B fault: stalled 200 ms".
export function faultEventText(dir: Direction, fault: FaultEvent): string {
  return `${directionLabel(dir)} fault: ${faultWords(fault)}`
}

function faultWords(fault: FaultEvent): string {
  if ('seed' in fault) return `seed ${fault.seed}`
  if (fault.kind === 'hangup') return `hung up, the line down for ${fault.ms} ms`
  if ('ms' in fault) return `${fault.kind}ed ${fault.ms} ms`
  const count = `${fault.bytes} ${fault.bytes === 1 ? 'byte' : 'bytes'}`
  if (fault.kind === 'drop') return `dropped ${count} of the chunk from byte ${fault.at}`
  if (fault.kind === 'flip') return `flipped a bit in ${count} of the chunk from byte ${fault.at}`
  // One event per byte received with the error.
  if (fault.kind === 'parity' || fault.kind === 'framing') return `${fault.kind} error in byte ${fault.at}`
  return `put in ${count} of noise in the chunk from byte ${fault.at}`
}
