import { describe, expect, it } from 'vitest'
import { filterPairs } from './pairFilter'
import { ptyPair } from './testing/fakeBridge'

const pairs = [
  ptyPair('vsp0', { note: 'PLC Bench line' }),
  ptyPair('modem', { active: false }),
  { ...ptyPair('x'), id: 'com0com-3', provider: 'com0com', port_a: 'COM7', port_b: 'COM8' },
]

describe('filterPairs', () => {
  it.each([
    ['', 'all', ['pty-vsp0', 'pty-modem', 'com0com-3']],
    ['   ', 'all', ['pty-vsp0', 'pty-modem', 'com0com-3']],
    ['PTY', 'all', ['pty-vsp0', 'pty-modem']],
    ['  bench ', 'all', ['pty-vsp0']],
    ['plc bench', 'all', ['pty-vsp0']],
    ['vsp0-b pty', 'all', ['pty-vsp0']],
    ['com8 com0com', 'all', ['com0com-3']],
    ['modem-a', 'all', ['pty-modem']],
    ['', 'active', ['pty-vsp0', 'com0com-3']],
    ['', 'inactive', ['pty-modem']],
    ['bench', 'inactive', []],
    ['null', 'all', []],
  ])('%o with chip %s lists %o', (text, chip, ids) => {
    expect(filterPairs(pairs, text, chip).map((pair) => pair.id)).toEqual(ids)
  })
})
