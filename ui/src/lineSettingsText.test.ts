import { describe, expect, it } from 'vitest'
import { baudText, dataBitsText, flowText, mismatchTexts, pacingRates, parityText } from './lineSettingsText'
import type { LineSettings, MismatchName } from './records'
import { lineSide as side, serialState } from './testing/serialRecords'

function state(a: LineSettings | null, b: LineSettings | null, mismatch: MismatchName[]) {
  return serialState('pty-vsp0', { a, b, mismatch })
}

describe('mismatchTexts', () => {
  it.each([
    ['agreeing sides', side(), side(), [], 'en', []],
    ['baud', side(), side({ baud_in: 115200, baud_out: 115200 }), ['baud'], 'en', ['A 9600 ≠ B 115200']],
    ['baud, Chinese', side({ baud_in: 115200, baud_out: 115200 }), side(), ['baud'], 'zh', ['A 115200 ≠ B 9600']],
    // A sends at 9600 and B reads at 9600; B sends at 4800 where A reads 9600.
    ['baud, one direction', side(), side({ baud_out: 4800 }), ['baud'], 'en', ['A 9600 ≠ B 4800']],
    ['stop bits', side(), side({ stop_bits: 2 }), ['stop_bits'], 'en', ['Stop bits A 1 ≠ B 2']],
    ['stop bits, Chinese', side(), side({ stop_bits: 2 }), ['stop_bits'], 'zh', ['停止位 A 1 ≠ B 2']],
    ['flow', side({ rts_cts: true }), side(), ['flow_control'], 'en', ['Flow control A RTS/CTS ≠ B none']],
    [
      'flow, Chinese',
      side({ xon_xoff: true }),
      side({ rts_cts: true, xon_xoff: true }),
      ['flow_control'],
      'zh',
      ['流控 A XON/XOFF ≠ B RTS/CTS + XON/XOFF'],
    ],
    [
      'data bits and parity where reported',
      side({ data_bits: 7, parity: 'even' }),
      side({ data_bits: 8, parity: 'none' }),
      ['data_bits', 'parity'],
      'en',
      ['Data bits A 7 ≠ B 8', 'Parity A even ≠ B none'],
    ],
    [
      'everything, in the core order',
      side({ stop_bits: 2, rts_cts: true }),
      side({ baud_in: 115200, baud_out: 115200 }),
      ['baud', 'stop_bits', 'flow_control'],
      'en',
      ['A 9600 ≠ B 115200', 'Stop bits A 2 ≠ B 1', 'Flow control A RTS/CTS ≠ B none'],
    ],
  ])('%s', (_, a, b, mismatch, locale, expected) => {
    expect(mismatchTexts(locale, state(a, b, mismatch as MismatchName[]))).toEqual(expected)
  })

  it('says nothing while a side cannot be read', () => {
    expect(mismatchTexts('en', state(side(), null, ['baud']))).toEqual([])
  })
})

describe('one side', () => {
  it.each([
    ['en', side(), '9600', 'not reported', 'not reported', 'none'],
    ['zh', side(), '9600', '未报告', '未报告', '无'],
    ['en', side({ baud_in: 4800, data_bits: 7, parity: 'odd', xon_xoff: true }), 'in 4800 / out 9600', '7', 'odd', 'XON/XOFF'],
    ['zh', side({ baud_in: 4800, data_bits: 8, parity: 'even', rts_cts: true }), '入 4800 / 出 9600', '8', '偶校验', 'RTS/CTS'],
  ])('%s %o', (locale, settings, baud, dataBits, parity, flow) => {
    expect([
      baudText(locale, settings),
      dataBitsText(locale, settings),
      parityText(locale, settings),
      flowText(locale, settings),
    ]).toEqual([baud, dataBits, parity, flow])
  })
})

describe('pacingRates', () => {
  it.each<[string, LineSettings | null, LineSettings | null, string, string]>([
    ['both at 9600', side(), side(), 'en', 'A + B at 9600 baud 8N1: 960 bytes a second'],
    [
      'each its own rate',
      side({ baud_out: 115200 }),
      side(),
      'en',
      'A at 115200 baud 8N1: 11520 bytes a second; B at 9600 baud 8N1: 960 bytes a second',
    ],
    ['a reported frame', side({ data_bits: 7, parity: 'even', stop_bits: 2 }), null, 'en', 'A at 9600 baud 7E2: 872 bytes a second'],
    ['Chinese', side({ baud_out: 19200 }), side(), 'zh', 'A 端 19200 波特 8N1 约每秒 1920 字节；B 端 9600 波特 8N1 约每秒 960 字节'],
    ['nothing readable', null, null, 'en', ''],
  ])('%s', (_, a, b, locale, text) => {
    expect(pacingRates(locale, state(a, b, []))).toBe(text)
  })
})
