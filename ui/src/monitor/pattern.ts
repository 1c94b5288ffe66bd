// What the user types to find or send bytes: hex ("41 54 0D 0A", "41540d0a",
// "0x41 0x54") or text in which "\r", "\n", "\t", "\0", "\\" and "\xNN" stand
// for their bytes and everything else is sent as UTF-8.

export type PatternMode = 'hex' | 'text'

// The bytes, or why the text cannot be read: 'hexDigits' (not hex digits in
// pairs) or 'escape' (a backslash not followed by a known escape).
export type PatternResult = { bytes: Uint8Array } | { error: 'hexDigits' | 'escape' }

export function parseHex(text: string): PatternResult {
  const digits = text.replace(/0x/gi, '').replace(/[\s,:-]/g, '')
  if (digits.length % 2 || /[^0-9a-f]/i.test(digits)) return { error: 'hexDigits' }
  const bytes = new Uint8Array(digits.length / 2)
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(digits.slice(i * 2, i * 2 + 2), 16)
  return { bytes }
}

const SIMPLE: Record<string, number> = { r: 0x0d, n: 0x0a, t: 0x09, '0': 0x00, '\\': 0x5c }

export function parseText(text: string): PatternResult {
  const bytes: number[] = []
  const encoder = new TextEncoder()
  for (let i = 0; i < text.length; i++) {
    const char = text[i]
    if (char !== '\\') {
      const code = text.codePointAt(i)!
      if (code > 0xffff) i++
      bytes.push(...encoder.encode(String.fromCodePoint(code)))
      continue
    }
    const next = text[i + 1]
    if (next !== undefined && next in SIMPLE) {
      bytes.push(SIMPLE[next])
      i++
    } else if ((next === 'x' || next === 'X') && /^[0-9a-f]{2}$/i.test(text.slice(i + 2, i + 4))) {
      bytes.push(parseInt(text.slice(i + 2, i + 4), 16))
      i += 3
    } else {
      return { error: 'escape' }
    }
  }
  return { bytes: Uint8Array.from(bytes) }
}

export function parsePattern(text: string, mode: PatternMode): PatternResult {
  return mode === 'hex' ? parseHex(text) : parseText(text)
}
