// The six lamps of one side of a pair's modem lines, in the order a cable's
// pin-out lists them: the side's outputs first, then what it reads.
import type { ModemSide } from './records'

export type LampName = 'dtr' | 'rts' | 'cts' | 'dsr' | 'dcd' | 'ri'
// Why a lamp cannot be switched from here: a supervised program drives the
// side's DTR and RTS, or the line is an input the other side drives.
export type Blocked = 'driven' | 'wired' | null

export interface Lamp {
  name: LampName
  label: string
  on: boolean
  output: boolean
  blocked: Blocked
  // For an input the other side drives: the other side's output it follows.
  from: LampName | null
}

// The null-modem wiring: CTS from the other side's RTS, DSR and DCD from its DTR.
const LAMPS: { name: LampName; output: boolean; from: LampName | null }[] = [
  { name: 'dtr', output: true, from: null },
  { name: 'rts', output: true, from: null },
  { name: 'cts', output: false, from: 'rts' },
  { name: 'dsr', output: false, from: 'dtr' },
  { name: 'dcd', output: false, from: 'dtr' },
  { name: 'ri', output: false, from: null },
]

// RI is an input, but nothing on a null-modem cable drives it: the user
// rings it, whether or not a program drives the side's outputs.
function blockedOf(name: LampName, side: ModemSide): Blocked {
  if (name === 'ri') return null
  if (name === 'dtr' || name === 'rts') return side.driven ? 'driven' : null
  return 'wired'
}

export function lampsOf(side: ModemSide): Lamp[] {
  return LAMPS.map(({ name, output, from }) => ({
    name,
    label: name.toUpperCase(),
    on: side[name],
    output,
    blocked: blockedOf(name, side),
    from,
  }))
}
