import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { rowsText } from './copyText'
import { asciiBytes, clockTime, hexBytes, sincePrevious } from './format'
import type { MonitorChunk } from './records'
import { chunkRows, decodeBase64 } from './rows'
import { textRows } from './textLines'

const bytes = (...values: number[]) => new Uint8Array(values)
const chunk = (dir: MonitorChunk['dir'], text: string, time_us = 0): MonitorChunk => ({ seq: 0, dir, time_us, data: btoa(text) })

describe('hex and ASCII', () => {
  it.each([
    [bytes(), '', ''],
    [bytes(0x41, 0x54, 0x0d, 0x0a), '41 54 0D 0A', 'AT..'],
    [bytes(0x00, 0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff), '00 1F 20 7E 7F 80 FF', '.. ~...'],
  ])('%o reads as "%s" and "%s"', (input, hex, ascii) => {
    expect(hexBytes(input)).toBe(hex)
    expect(asciiBytes(input)).toBe(ascii)
  })

  it('decodes every byte value from base64', () => {
    const all = Array.from({ length: 256 }, (_, i) => i)
    expect([...decodeBase64(btoa(String.fromCharCode(...all)))]).toEqual(all)
  })
})

describe('times', () => {
  const zone = process.env.TZ
  beforeEach(() => {
    process.env.TZ = 'Asia/Shanghai'
  })
  afterEach(() => {
    process.env.TZ = zone
  })

  it.each([
    [Date.UTC(2026, 11, 15, 6, 3, 7) * 1000 + 250_031, '14:03:07.250031'],
    [Date.UTC(2026, 11, 15, 15, 59, 59) * 1000 + 999_999, '23:59:59.999999'],
    [Date.UTC(2026, 11, 15, 16, 0, 0) * 1000, '00:00:00.000000'],
  ])('%d µs is %s local time', (timeUs, text) => {
    expect(clockTime(timeUs)).toBe(text)
  })

  it.each([
    [null, ''],
    [0, '+0.000000'],
    [250, '+0.000250'],
    [1_500_000, '+1.500000'],
    [3_723_000_001, '+3723.000001'],
  ])('%s µs since the previous chunk reads "%s"', (delta, text) => {
    expect(sincePrevious(delta)).toBe(text)
  })
})

describe('rows', () => {
  it('cuts a chunk into rows of 16 bytes sharing its time; only the first shows it', () => {
    const data = String.fromCharCode(...Array.from({ length: 33 }, (_, i) => 0x30 + i))
    const rows = chunkRows(chunk('b_to_a', data, 7), decodeBase64(btoa(data)), 5, 10)
    expect(rows.map((row) => [row.key, row.first, row.bytes.length, row.timeUs, row.deltaUs])).toEqual([
      [10, true, 16, 7, 5],
      [11, false, 16, 7, 5],
      [12, false, 1, 7, 5],
    ])
  })

  it('copies rows as aligned lines of time, direction, hex and ASCII, gaps in words', () => {
    const first = chunkRows(chunk('a_to_b', 'ATI\r\n', Date.UTC(2026, 0, 1) * 1000 + 12), decodeBase64(btoa('ATI\r\n')), null, 0)
    const long = 'x'.repeat(17)
    const second = chunkRows(chunk('b_to_a', long), decodeBase64(btoa(long)), 1_250, 1)
    const text = rowsText([...first, { kind: 'gap', key: 3, droppedBytes: 9 }, ...second], 'delta', (n) => `${n} bytes dropped`)
    expect(text).toBe(
      [
        `${' '.repeat(15)} A>B 41 54 49 0D 0A${' '.repeat(35)}ATI..`,
        '9 bytes dropped',
        '+0.001250       B>A 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78  xxxxxxxxxxxxxxxx',
        `${' '.repeat(15)} B>A 78${' '.repeat(47)}x`,
        '',
      ].join('\n'),
    )
  })
})

describe('text view', () => {
  const rowsOf = (...chunks: [MonitorChunk['dir'], string][]) => {
    let key = 0
    return chunks.flatMap(([dir, text], i) => {
      const rows = chunkRows(chunk(dir, text, i), decodeBase64(btoa(text)), null, key)
      key += rows.length
      return rows
    })
  }

  it('breaks lines at line feeds and direction changes, escapes control characters, joins a chunk cut in a line', () => {
    const rows = textRows(rowsOf(['a_to_b', 'AT\r\nAT+'], ['a_to_b', 'GMR\r\n'], ['b_to_a', 'OK\t\\'], ['a_to_b', '\x00\x1b\x7f']))
    expect(rows.map((row) => row.kind === 'text' && [row.dir, row.text, row.timeUs, row.first])).toEqual([
      ['a_to_b', 'AT\\r\\n', 0, true],
      ['a_to_b', 'AT+GMR\\r\\n', 0, true],
      ['b_to_a', 'OK\\t\\\\', 2, true],
      ['a_to_b', '\\x00\\x1B\\x7F', 3, true],
    ])
    const keys = rows.map((row) => row.key)
    expect([...keys].sort((a, b) => a - b)).toEqual(keys)
    expect(new Set(keys).size).toBe(keys.length)
  })

  it('decodes UTF-8 cut between chunks, and wraps long lines without a time', () => {
    const utf8 = unescape(encodeURIComponent('温度=25℃\n'))
    const rows = textRows(rowsOf(['b_to_a', utf8.slice(0, 4)], ['b_to_a', utf8.slice(4) + 'y'.repeat(70)]))
    expect(rows.map((row) => row.kind === 'text' && [row.text, row.first])).toEqual([
      ['温度=25℃\\n', true],
      ['y'.repeat(64), true],
      ['y'.repeat(6), false],
    ])
  })
})
