import { describe, expect, it } from 'vitest'
import type { PairRecord } from './records'
import { sameCards } from './sidebarCards'
import { ptyPair } from './testing/fakeBridge'

const before = [ptyPair('vsp0'), ptyPair('vsp1', { note: 'PLC' })]

describe('sameCards', () => {
  it.each<[string, PairRecord[], boolean]>([
    ['only the counters grew', [ptyPair('vsp0', { bytes_a_to_b: 9 }), ptyPair('vsp1', { note: 'PLC', bytes_b_to_a: 3 })], true],
    ['a pair went idle', [ptyPair('vsp0', { active: false }), before[1]], false],
    ['a note changed', [before[0], ptyPair('vsp1', { note: 'bench' })], false],
    ['a path changed', [ptyPair('vsp0', { port_b: '/tmp/movri-vsp/vsp0-b' }), before[1]], false],
    ['the provider changed', [ptyPair('vsp0', { provider: 'com0com' }), before[1]], false],
    ['faults went on', [ptyPair('vsp0', { faults: true }), before[1]], false],
    ['the order changed', [before[1], before[0]], false],
    ['a pair is gone', [before[0]], false],
    ['another pair took its place', [before[0], ptyPair('vsp2', { note: 'PLC' })], false],
  ])('%s: %s', (_, after, same) => {
    expect(sameCards(before, after)).toBe(same)
  })
})
