import { describe, expect, it } from 'vitest'
import { filterPairs } from './pairFilter'
import { ptyPair } from './testing/fakeBridge'

const pairs = [
  ptyPair('vsp0', { note: 'PLC Bench line' }),
  ptyPair('modem', { active: false }),
  { ...ptyPair('x'), id: 'com0com-3', provider: 'com0com', port_a: 'COM7', port_b: 'COM8' },
  { ...ptyPair('lab'), id: 'rfc2217-lab', provider: 'rfc2217', port_b: 'tcp://192.0.2.7:7000' },
]

describe('filterPairs', () => {
  it.each([
    ['', 'all', ['pty-vsp0', 'pty-modem', 'com0com-3', 'rfc2217-lab']],
    ['   ', 'all', ['pty-vsp0', 'pty-modem', 'com0com-3', 'rfc2217-lab']],
    ['PTY', 'all', ['pty-vsp0', 'pty-modem']],
    ['  bench ', 'all', ['pty-vsp0']],
    ['plc bench', 'all', ['pty-vsp0']],
    ['vsp0-b', 'all', ['pty-vsp0']],
    ['com8', 'all', ['com0com-3']],
    ['modem-a', 'all', ['pty-modem']],
    ['MODEM', 'all', ['pty-modem']],
    // The link folder (~/.movri/vsp) is every pair's: it matches none.
    ['vsp', 'all', ['pty-vsp0']],
    ['.movri', 'all', []],
    ['/home/u', 'all', []],
    ['192.0.2.7', 'all', ['rfc2217-lab']],
    ['rfc 2217', 'all', ['rfc2217-lab']],
    ['lab-a', 'all', ['rfc2217-lab']],
    ['', 'active', ['pty-vsp0', 'com0com-3', 'rfc2217-lab']],
    ['', 'inactive', ['pty-modem']],
    ['bench', 'inactive', []],
    ['null', 'all', []],
  ])('%o with chip %s lists %o', (text, chip, ids) => {
    expect(filterPairs(pairs, text, chip).map((pair) => pair.id)).toEqual(ids)
  })
})
