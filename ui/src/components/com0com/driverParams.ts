// The com0com driver's per-port settings as the parameters card edits them:
// the form's fields, how a loaded port map fills them, and how the form is
// read back into the map that vsp_apply_params writes.

import type { ParamScope, PortParams } from '../../records'

// How long the success mark stays after an apply.
export const APPLIED_SHOWN_MS = 2000

export const PARAM_SCOPES: readonly ParamScope[] = ['both', 'a', 'b']

export const SWITCHES = [
  { name: 'EmuBR', label: 'params.emuBR' },
  { name: 'EmuOverrun', label: 'params.emuOverrun' },
  { name: 'ExclusiveMode', label: 'params.exclusive' },
  { name: 'PlugInMode', label: 'params.plugIn' },
  { name: 'HiddenMode', label: 'params.hidden' },
  { name: 'AllDataBits', label: 'params.allDataBits' },
] as const

export const NUMBERS = [
  { name: 'EmuNoise', label: 'params.noise' },
  { name: 'AddRTTO', label: 'params.rtto' },
  { name: 'AddRITO', label: 'params.rito' },
] as const

export const PINS = [
  { name: 'cts', fallback: 'RRTS' },
  { name: 'dsr', fallback: 'RDTR' },
  { name: 'dcd', fallback: 'RDTR' },
  { name: 'ri', fallback: '!ON' },
] as const

export const PIN_VALUES = ['RRTS', 'RDTR', 'ON', 'OFF', '!ON', '!RRTS', '!RDTR'] as const

export type SwitchName = (typeof SWITCHES)[number]['name']
export type NumberName = (typeof NUMBERS)[number]['name']
export type PinName = (typeof PINS)[number]['name']

export interface ParamsForm {
  switches: Record<SwitchName, boolean>
  numbers: Record<NumberName, string>
  pins: Record<PinName, string>
}

// Fills the form from the loaded maps for the scope. "both" shows port A:
// the two ports of a pair are normally configured alike.
export function fillForm(loaded: readonly PortParams[], scope: ParamScope): ParamsForm {
  const port = (scope === 'b' ? loaded[1] : loaded[0]) ?? {}
  // The driver reports names in whatever letter case it stored them.
  const byName = new Map(Object.entries(port).map(([name, value]) => [name.toLowerCase(), value]))
  const value = (name: string) => byName.get(name.toLowerCase())

  const form: ParamsForm = { switches: {}, numbers: {}, pins: {} } as ParamsForm
  for (const { name } of SWITCHES) {
    const text = value(name)
    form.switches[name] = text !== undefined && (text.toLowerCase() === 'yes' || text === '1')
  }
  for (const { name } of NUMBERS) form.numbers[name] = value(name) ?? '0'
  for (const { name, fallback } of PINS) form.pins[name] = value(name)?.toUpperCase() ?? fallback
  return form
}

const LEADING_DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/
const LEADING_INTEGER = /^[+-]?\d+/

// The longest leading decimal number after leading white space, ignoring
// whatever follows it ("0.25xyz" reads as 0.25); NaN when there is none.
export function readDecimal(text: string): number {
  const match = LEADING_DECIMAL.exec(text.trimStart())
  return match ? Number(match[0]) : Number.NaN
}

// The longest leading base-10 integer after leading white space ("3.7" reads
// as 3, "12abc" as 12); undefined when there is none. A bigint, so a long
// run of digits is written back exactly instead of in exponent form.
export function readInteger(text: string): bigint | undefined {
  const match = LEADING_INTEGER.exec(text.trimStart())
  return match ? BigInt(match[0]) : undefined
}

// JavaScript's number-to-text conversion is the shortest text that reads back
// as the same number (0.5, 1, 1e-7), and writes -0 as "0".
export function noiseText(noise: number): string {
  return String(noise)
}

// The map to write, with exactly the thirteen driver parameters, or undefined
// when the numbers are out of range (noise 0 to 1, timeouts 0 or more).
export function formToParams(form: ParamsForm): PortParams | undefined {
  const noise = readDecimal(form.numbers.EmuNoise)
  const rtto = readInteger(form.numbers.AddRTTO)
  const rito = readInteger(form.numbers.AddRITO)
  if (!(noise >= 0 && noise <= 1)) return undefined
  if (rtto === undefined || rtto < 0n || rito === undefined || rito < 0n) return undefined

  const params: PortParams = {}
  for (const { name } of SWITCHES) params[name] = form.switches[name] ? 'yes' : 'no'
  params.EmuNoise = noiseText(noise)
  params.AddRTTO = rtto.toString()
  params.AddRITO = rito.toString()
  for (const { name } of PINS) params[name] = form.pins[name]
  return params
}
