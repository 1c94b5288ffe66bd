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

export type CaptureFormat = 'text' | 'raw'

// How the capture names a direction, on screen, in copies and in saved text.
export function directionLabel(dir: Direction): string {
  return dir === 'a_to_b' ? 'A>B' : 'B>A'
}
