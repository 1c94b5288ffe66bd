import { describe, expect, it } from 'vitest'
import { fillForm, formToParams, readDecimal, readInteger, type ParamsForm } from './driverParams'

function form(numbers: Partial<ParamsForm['numbers']> = {}): ParamsForm {
  const base = fillForm([], 'both')
  return { ...base, numbers: { ...base.numbers, ...numbers } }
}

describe('filling the form', () => {
  it('shows the defaults for an empty or missing map', () => {
    for (const loaded of [[], [{}, {}]]) {
      expect(fillForm(loaded, 'b')).toEqual({
        switches: {
          EmuBR: false, EmuOverrun: false, ExclusiveMode: false,
          PlugInMode: false, HiddenMode: false, AllDataBits: false,
        },
        numbers: { EmuNoise: '0', AddRTTO: '0', AddRITO: '0' },
        pins: { cts: 'RRTS', dsr: 'RDTR', dcd: 'RDTR', ri: '!ON' },
      })
    }
  })

  it.each([
    ['yes', true], ['YES', true], ['Yes', true], ['1', true],
    ['no', false], ['0', false], ['true', false], ['', false], [' yes', false],
  ])('reads the switch value %j as %s', (value, on) => {
    expect(fillForm([{ EmuBR: value }], 'both').switches.EmuBR).toBe(on)
  })

  it('recognises names in any letter case', () => {
    const filled = fillForm([{ emubr: 'yes', EXCLUSIVEMODE: '1', emunoise: '0.5', ADDRTTO: '7', Cts: 'on' }], 'a')
    expect(filled.switches.EmuBR).toBe(true)
    expect(filled.switches.ExclusiveMode).toBe(true)
    expect(filled.numbers).toEqual({ EmuNoise: '0.5', AddRTTO: '7', AddRITO: '0' })
    expect(filled.pins.cts).toBe('ON')
  })

  it('keeps number texts unchanged and upper-cases pins, also unknown ones', () => {
    const filled = fillForm([{ EmuNoise: ' 1e-7 ', AddRITO: 'abc', dsr: '!rdtr', ri: 'weird' }], 'both')
    expect(filled.numbers.EmuNoise).toBe(' 1e-7 ')
    expect(filled.numbers.AddRITO).toBe('abc')
    expect(filled.pins.dsr).toBe('!RDTR')
    expect(filled.pins.ri).toBe('WEIRD')
  })

  it('takes port A for "both" and "a" and port B for "b"', () => {
    const loaded = [{ EmuNoise: '0.1', cts: 'ON' }, { EmuNoise: '0.2', cts: 'OFF' }]
    expect(fillForm(loaded, 'both').numbers.EmuNoise).toBe('0.1')
    expect(fillForm(loaded, 'a').pins.cts).toBe('ON')
    expect(fillForm(loaded, 'b').numbers.EmuNoise).toBe('0.2')
    expect(fillForm(loaded, 'b').pins.cts).toBe('OFF')
    expect(fillForm([loaded[0]], 'b').numbers.EmuNoise).toBe('0')
  })
})

describe('reading numbers', () => {
  it.each([
    ['0.25xyz', 0.25], ['  0.5', 0.5], ['1', 1], ['-0', -0], ['+.5', 0.5], ['1e-7', 1e-7],
    ['2E+1x', 20], ['1e', 1], ['5.', 5], ['', Number.NaN], ['abc', Number.NaN], ['.', Number.NaN],
    ['- 1', Number.NaN],
  ])('reads the decimal %j as %s', (text, value) => {
    expect(readDecimal(text)).toBe(value)
  })

  it.each([
    ['3.7', 3n], ['12abc', 12n], ['  -4', -4n], ['+8', 8n], ['007', 7n], ['-0', 0n],
    ['123456789012345678901234567890', 123456789012345678901234567890n],
    ['', undefined], ['x1', undefined], ['.5', undefined],
  ])('reads the integer %j as %s', (text, value) => {
    expect(readInteger(text)).toBe(value)
  })
})

describe('the map sent to the driver', () => {
  it('has exactly the thirteen parameters, switches as yes/no and pins as they are', () => {
    const edited = form({ EmuNoise: '0.5', AddRTTO: '100', AddRITO: '0' })
    edited.switches.EmuOverrun = true
    edited.switches.AllDataBits = true
    edited.pins.ri = 'WEIRD'
    expect(formToParams(edited)).toEqual({
      EmuBR: 'no', EmuOverrun: 'yes', ExclusiveMode: 'no', PlugInMode: 'no', HiddenMode: 'no', AllDataBits: 'yes',
      EmuNoise: '0.5', AddRTTO: '100', AddRITO: '0',
      cts: 'RRTS', dsr: 'RDTR', dcd: 'RDTR', ri: 'WEIRD',
    })
  })

  it.each([
    [{ EmuNoise: '1' }, '1', '0', '0'],
    [{ EmuNoise: '0.25xyz' }, '0.25', '0', '0'],
    [{ EmuNoise: '-0' }, '0', '0', '0'],
    [{ EmuNoise: '0.0000001' }, '1e-7', '0', '0'],
    [{ EmuNoise: '0.000001' }, '0.000001', '0', '0'],
    [{ EmuNoise: '0.10' }, '0.1', '0', '0'],
    [{ AddRTTO: '3.7', AddRITO: '12abc' }, '0', '3', '12'],
    [{ AddRTTO: ' 007', AddRITO: '-0' }, '0', '7', '0'],
  ])('writes %j as noise %s and timeouts %s, %s', (numbers, noise, rtto, rito) => {
    const params = formToParams(form(numbers))
    expect([params?.EmuNoise, params?.AddRTTO, params?.AddRITO]).toEqual([noise, rtto, rito])
  })

  it.each([
    { EmuNoise: '1.5' }, { EmuNoise: '-0.1' }, { EmuNoise: '' }, { EmuNoise: 'x' }, { EmuNoise: '1e400' },
    { AddRTTO: '-1' }, { AddRTTO: '' }, { AddRITO: 'abc' }, { AddRITO: '-3.7' },
  ])('refuses %j', (numbers) => {
    expect(formToParams(form(numbers))).toBeUndefined()
  })
})
