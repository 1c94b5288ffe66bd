// Bytes read as text with every byte still recoverable from what is shown:
// UTF-8 characters as themselves, line ends, tabs and the backslash as "\r",
// "\n", "\t", "\\", and every other control character or byte that is not
// part of valid UTF-8 as "\xNN" (0xFF is "\xFF", never a replacement mark).

const NAMED: Record<number, string> = { 0x0d: '\\r', 0x0a: '\\n', 0x09: '\\t', 0x5c: '\\\\' }

export function byteEscape(byte: number): string {
  return `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`
}

function asciiText(byte: number): string {
  const named = NAMED[byte]
  if (named) return named
  return byte < 0x20 || byte === 0x7f ? byteEscape(byte) : String.fromCharCode(byte)
}

// How many bytes a sequence starting with `lead` has, and the lowest code
// point it may carry (shorter forms are not valid UTF-8); null: not a lead.
function sequenceOf(lead: number): [length: number, lowest: number] | null {
  if (lead >= 0xc2 && lead <= 0xdf) return [2, 0x80]
  if (lead >= 0xe0 && lead <= 0xef) return [3, 0x800]
  if (lead >= 0xf0 && lead <= 0xf4) return [4, 0x10000]
  return null
}

// Turns bytes into escaped text piece by piece: a character cut between two
// pieces is shown where it completes. `flush` shows what is still open as
// escapes (the stream ended, or a gap cut it).
export class EscapingDecoder {
  private open: number[] = []
  private length = 0

  // One shown piece per character (so that a caller can wrap between them).
  push(byte: number, out: string[]) {
    if (this.open.length) {
      if ((byte & 0xc0) === 0x80) {
        this.open.push(byte)
        if (this.open.length === this.length) this.complete(out)
        return
      }
      this.flush(out)
    }
    if (byte < 0x80) {
      out.push(asciiText(byte))
      return
    }
    const sequence = sequenceOf(byte)
    if (!sequence) {
      out.push(byteEscape(byte))
      return
    }
    this.open = [byte]
    this.length = sequence[0]
  }

  flush(out: string[]) {
    for (const byte of this.open) out.push(byteEscape(byte))
    this.open = []
  }

  private complete(out: string[]) {
    const bytes = this.open
    const lowest = sequenceOf(bytes[0])![1]
    let code = bytes[0] & (0x7f >> bytes.length)
    for (let i = 1; i < bytes.length; i++) code = (code << 6) | (bytes[i] & 0x3f)
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      this.flush(out)
      return
    }
    this.open = []
    out.push(String.fromCodePoint(code))
  }
}

// The escaped text of a whole run of bytes.
export function escapedText(bytes: Uint8Array): string {
  const decoder = new EscapingDecoder()
  const out: string[] = []
  for (const byte of bytes) decoder.push(byte, out)
  decoder.flush(out)
  return out.join('')
}
