import { describe, expect, it } from 'vitest'
import { byName, pairName } from './pairName'
import type { PairRecord } from './records'
import { ptyPair } from './testing/fakeBridge'

const remote = (name: string, address: string): PairRecord => ({
  ...ptyPair(name),
  id: `rfc2217-${name}`,
  provider: 'rfc2217',
  port_b: address,
})

describe('pairName', () => {
  it.each<[PairRecord, string]>([
    [ptyPair('modem'), 'modem'],
    [ptyPair('vsp-7'), 'vsp-7'],
    [remote('lab', 'tcp://192.0.2.7:7000'), 'tcp://192.0.2.7:7000'],
    [{ ...ptyPair('x'), id: 'com0com-3', provider: 'com0com' }, '3'],
    [{ ...ptyPair('x'), id: 'odd', provider: 'pty' }, 'odd'],
  ])('%o is called %s', (pair, name) => {
    expect(pairName(pair)).toBe(name)
  })
})

describe('byName', () => {
  it.each([
    [['bulk10', 'bulk2', 'bulk1'], ['bulk1', 'bulk2', 'bulk10']],
    [['bulk297', 'modem', 'bulk3', 'bulk296'], ['bulk3', 'bulk296', 'bulk297', 'modem']],
    [['vsp10', 'VSP9', 'vsp0'], ['vsp0', 'VSP9', 'vsp10']],
    [['b-2', 'a-10', 'a-9'], ['a-9', 'a-10', 'b-2']],
    [['x007', 'x7', 'x06'], ['x06', 'x007', 'x7']],
  ])('%o sorts as %o', (given, sorted) => {
    expect(given.map((name) => ptyPair(name)).sort(byName).map(pairName)).toEqual(sorted)
  })

  it('sorts a remote pair by its address among the names', () => {
    const sorted = [ptyPair('zeta'), remote('lab', 'tcp://h:1'), ptyPair('alpha')].sort(byName)
    expect(sorted.map((pair) => pair.id)).toEqual(['pty-alpha', 'rfc2217-lab', 'pty-zeta'])
  })
})
