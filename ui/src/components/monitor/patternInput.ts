// What the find and send lines say about what was typed: the bytes, or the
// text of why it cannot be read.
import { parsePattern, type PatternMode } from '../../monitor/pattern'

export function readPattern(text: string, mode: PatternMode, t: (key: string) => string): { bytes: Uint8Array } | { error: string } {
  const result = parsePattern(text, mode)
  if ('bytes' in result) return result
  return { error: t(result.error === 'hexDigits' ? 'mon.hexDigits' : 'mon.badEscape') }
}
