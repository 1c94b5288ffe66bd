// How captured bytes and their times read on screen and in copies.

const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).toUpperCase().padStart(2, '0'))

// "41 42 0D 0A"
export function hexBytes(bytes: Uint8Array): string {
  let text = ''
  for (let i = 0; i < bytes.length; i++) text += (i ? ' ' : '') + HEX[bytes[i]]
  return text
}

// Printable ASCII as itself, everything else as '.'.
export function asciiBytes(bytes: Uint8Array): string {
  let text = ''
  for (const byte of bytes) text += byte >= 0x20 && byte <= 0x7e ? String.fromCharCode(byte) : '.'
  return text
}

const pad = (value: number, width: number) => String(value).padStart(width, '0')

// Local clock time with microseconds: "14:03:07.250031".
export function clockTime(timeUs: number): string {
  const micros = ((timeUs % 1_000_000) + 1_000_000) % 1_000_000
  const date = new Date((timeUs - micros) / 1000)
  return `${pad(date.getHours(), 2)}:${pad(date.getMinutes(), 2)}:${pad(date.getSeconds(), 2)}.${pad(micros, 6)}`
}

// Seconds since the previous chunk: "+0.000250"; nothing before the first.
export function sincePrevious(deltaUs: number | null): string {
  if (deltaUs === null) return ''
  const micros = Math.max(0, deltaUs)
  return `+${Math.floor(micros / 1_000_000)}.${pad(micros % 1_000_000, 6)}`
}

export type TimeMode = 'clock' | 'delta'

export function timeText(mode: TimeMode, timeUs: number, deltaUs: number | null): string {
  return mode === 'clock' ? clockTime(timeUs) : sincePrevious(deltaUs)
}
