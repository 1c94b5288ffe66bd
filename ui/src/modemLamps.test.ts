import { describe, expect, it } from 'vitest'
import { lampsOf } from './modemLamps'
import { modemSide } from './testing/serialRecords'

describe('lampsOf', () => {
  it('lists the outputs, then the inputs, each with its state', () => {
    const lamps = lampsOf(modemSide({ dtr: true, cts: true, ri: true }))
    expect(lamps.map((lamp) => [lamp.label, lamp.on, lamp.output])).toEqual([
      ['DTR', true, true],
      ['RTS', false, true],
      ['CTS', true, false],
      ['DSR', false, false],
      ['DCD', false, false],
      ['RI', true, false],
    ])
  })

  it.each([
    [false, 'dtr', null],
    [false, 'rts', null],
    [false, 'ri', null],
    [false, 'cts', 'wired'],
    [false, 'dsr', 'wired'],
    [false, 'dcd', 'wired'],
    [true, 'dtr', 'driven'],
    [true, 'rts', 'driven'],
    [true, 'ri', null],
    [true, 'dcd', 'wired'],
  ])('driven %s: %s is blocked by %s', (driven, name, blocked) => {
    expect(lampsOf(modemSide({ driven })).find((lamp) => lamp.name === name)?.blocked).toBe(blocked)
  })

  it.each([
    ['cts', 'rts'],
    ['dsr', 'dtr'],
    ['dcd', 'dtr'],
    ['dtr', null],
    ['ri', null],
  ])('%s follows the other side\'s %s', (name, from) => {
    expect(lampsOf(modemSide()).find((lamp) => lamp.name === name)?.from).toBe(from)
  })
})
