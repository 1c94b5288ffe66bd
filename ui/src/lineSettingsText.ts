import type { LineSettings, MismatchName, SerialState } from './records'
import { t, type Locale } from './texts'

// One side's settings as a person reads them. A value the platform does not
// report reads "not reported": a guess would be worse than nothing.

export function baudText(locale: Locale | string, side: LineSettings): string {
  if (side.baud_in === side.baud_out) return String(side.baud_out)
  return t(locale, 'line.baudInOut', { i: side.baud_in, o: side.baud_out })
}

export function dataBitsText(locale: Locale | string, side: LineSettings): string {
  return side.data_bits === null ? t(locale, 'line.notReported') : String(side.data_bits)
}

const PARITY_KEYS: Record<string, string> = {
  none: 'line.parityNone',
  odd: 'line.parityOdd',
  even: 'line.parityEven',
  mark: 'line.parityMark',
  space: 'line.paritySpace',
}

export function parityText(locale: Locale | string, side: LineSettings): string {
  if (side.parity === null) return t(locale, 'line.notReported')
  return t(locale, PARITY_KEYS[side.parity] ?? side.parity)
}

export function flowText(locale: Locale | string, side: LineSettings): string {
  const kinds = [side.rts_cts && 'RTS/CTS', side.xon_xoff && 'XON/XOFF'].filter(Boolean)
  return kinds.length ? kinds.join(' + ') : t(locale, 'line.flowNone')
}

// The rates that disagree: A's output against B's input, else the other way.
function baudPair(a: LineSettings, b: LineSettings): [number, number] {
  return a.baud_out !== b.baud_in ? [a.baud_out, b.baud_in] : [a.baud_in, b.baud_out]
}

type Side = (locale: Locale | string, side: LineSettings) => string

const MISMATCH: Record<MismatchName, { key: string; value: Side }> = {
  baud: { key: 'line.mismatchBaud', value: () => '' },
  data_bits: { key: 'line.mismatchDataBits', value: dataBitsText },
  parity: { key: 'line.mismatchParity', value: parityText },
  stop_bits: { key: 'line.mismatchStopBits', value: (_, side) => String(side.stop_bits) },
  flow_control: { key: 'line.mismatchFlow', value: flowText },
}

// One text per setting the two sides disagree on, in the core's order, e.g.
// "A 9600 ≠ B 115200". Nothing while a side is unreadable.
export function mismatchTexts(locale: Locale | string, state: SerialState): string[] {
  const { a, b } = state
  if (!a || !b) return []
  return state.mismatch.flatMap((name) => {
    const entry = MISMATCH[name]
    if (!entry) return []
    const [valueA, valueB] = name === 'baud' ? baudPair(a, b) : [entry.value(locale, a), entry.value(locale, b)]
    return [t(locale, entry.key, { a: valueA, b: valueB })]
  })
}

// How fast pacing lets each side's bytes go, from that side's own settings:
// a start bit, the data bits (8 where not reported), a parity bit unless
// there is none, and the stop bits, at the side's output rate. Sides with the
// same rate and frame are named together; an unreadable side is left out.
export function pacingRates(locale: Locale | string, state: SerialState): string {
  const sides: { names: string[]; baud: number; frame: string; bytes: number }[] = []
  for (const [name, side] of [['A', state.a], ['B', state.b]] as const) {
    if (!side || side.baud_out <= 0) continue
    const dataBits = side.data_bits ?? 8
    const parity = side.parity && side.parity !== 'none' ? side.parity[0].toUpperCase() : 'N'
    const frame = `${dataBits}${parity}${side.stop_bits}`
    const bits = 1 + dataBits + (parity === 'N' ? 0 : 1) + side.stop_bits
    const same = sides.find((seen) => seen.baud === side.baud_out && seen.frame === frame)
    if (same) same.names.push(name)
    else sides.push({ names: [name], baud: side.baud_out, frame, bytes: Math.floor(side.baud_out / bits) })
  }
  return sides
    .map(({ names, baud, frame, bytes }) =>
      t(locale, 'line.pacingRate', { side: names.join(' + '), baud, frame, bytes }),
    )
    .join(t(locale, 'line.pacingRateSeparator'))
}
