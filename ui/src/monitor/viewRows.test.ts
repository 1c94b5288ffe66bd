import { describe, expect, it } from 'vitest'
import { escapedText } from './escapes'
import { findAll, nextMatch } from './find'
import { hexBytes } from './format'
import { rowLine } from './copyText'
import { parsePattern } from './pattern'
import { lineEventText, type Direction, type LineEvent, type MonitorChunk } from './records'
import { chunkRows, entryRows, type MonitorRow } from './rows'
import { RowView, rowIndexAt, viewRows, type ViewChoice, type ViewRow } from './viewRows'

const bytes = (...values: number[]) => Uint8Array.from(values)
const ascii = (text: string) => Uint8Array.from(text, (char) => char.charCodeAt(0))

// Capture rows from chunks given as [direction, text (one char a byte), ms, sent?].
function capture(...chunks: [Direction, string, number, boolean?][]): MonitorRow[] {
  const rows: MonitorRow[] = []
  let previous: number | null = null
  chunks.forEach(([dir, text, ms, sent], seq) => {
    const chunk: MonitorChunk = { seq, dir, time_us: ms * 1000, data: '', ...(sent ? { sent } : {}) }
    rows.push(...chunkRows(chunk, ascii(text), previous === null ? null : ms * 1000 - previous, rows.length))
    previous = ms * 1000
  })
  return rows
}

// A shown row as "<dir> <hex or text>", a wrapped row's further rows with "+",
// a sent row with "*".
function lines(rows: readonly ViewRow[]): string[] {
  return rows.map((row) => {
    if (row.kind === 'gap') return `gap ${row.droppedBytes}`
    if (row.kind === 'line') return `line ${row.text}`
    const mark = `${row.first ? '' : '+'}${row.sent ? '*' : ''}`
    return `${mark}${row.dir === 'a_to_b' ? 'A' : 'B'} ${row.kind === 'data' ? hexBytes(row.bytes) : row.text}`
  })
}

describe('escaped text', () => {
  it.each([
    [ascii('AT\r\n'), 'AT\\r\\n'],
    [bytes(0x00, 0x09, 0x1b, 0x5c, 0x7f), '\\x00\\t\\x1B\\\\\\x7F'],
    [bytes(0xff, 0xfe, 0x80), '\\xFF\\xFE\\x80'],
    [new TextEncoder().encode('温度=25℃'), '温度=25℃'],
    [bytes(0xe6, 0xb8, 0x41), '\\xE6\\xB8A'], // a character cut short
    [bytes(0xc0, 0x80), '\\xC0\\x80'], // an over-long form
    [bytes(0xed, 0xa0, 0x80), '\\xED\\xA0\\x80'], // a surrogate
    [new TextEncoder().encode('😀'), '😀'],
  ])('%o shows as %s', (input, text) => {
    expect(escapedText(input)).toBe(text)
  })
})

describe('patterns', () => {
  it.each([
    ['41 54 0d 0a', 'hex', [0x41, 0x54, 0x0d, 0x0a]],
    ['41540D0A', 'hex', [0x41, 0x54, 0x0d, 0x0a]],
    ['0x41,0xff', 'hex', [0x41, 0xff]],
    ['', 'hex', []],
    ['4', 'hex', 'hexDigits'],
    ['4g', 'hex', 'hexDigits'],
    ['AT\\r\\n', 'text', [0x41, 0x54, 0x0d, 0x0a]],
    ['\\x00\\xFF\\t\\0\\\\', 'text', [0x00, 0xff, 0x09, 0x00, 0x5c]],
    ['℃', 'text', [0xe2, 0x84, 0x83]],
    ['😀', 'text', [0xf0, 0x9f, 0x98, 0x80]],
    ['\\q', 'text', 'escape'],
    ['\\x4', 'text', 'escape'],
    ['end\\', 'text', 'escape'],
  ] as const)('%s as %s reads %o', (text, mode, expected) => {
    const result = parsePattern(text, mode)
    expect('bytes' in result ? [...result.bytes] : result.error).toEqual(expected)
  })
})

describe('shown rows', () => {
  const exchange = capture(['a_to_b', 'AT\r', 0], ['a_to_b', '\nAT+G', 1], ['b_to_a', 'OK\r\n\r', 5], ['b_to_a', '\n', 400], ['a_to_b', '\xff\x00', 401, true])

  it.each<[string, Partial<ViewChoice>, string[]]>([
    ['rows as they came', { display: 'text' }, ['A AT\\r', 'A \\nAT+G', 'B OK\\r\\n\\r', 'B \\n', '*A \\xFF\\x00']],
    ['lines at LF', { display: 'text', split: 'lf' }, ['A AT\\r\\n', 'A AT+G', 'B OK\\r\\n', 'B \\r\\n', '*A \\xFF\\x00']],
    ['lines at CR', { display: 'text', split: 'cr' }, ['A AT\\r', 'A \\nAT+G', 'B OK\\r', 'B \\n\\r', 'B \\n', '*A \\xFF\\x00']],
    ['lines at CR LF', { display: 'text', split: 'crlf' }, ['A AT\\r\\n', 'A AT+G', 'B OK\\r\\n', 'B \\r\\n', '*A \\xFF\\x00']],
    ['lines after 100 ms of silence', { display: 'text', split: 'silence', silenceMs: 100 }, ['A AT\\r\\nAT+G', 'B OK\\r\\n\\r', 'B \\n', '*A \\xFF\\x00']],
    ['one direction, hex, lines at LF', { direction: 'b_to_a', split: 'lf' }, ['B 4F 4B 0D 0A', 'B 0D 0A']],
    ['A only, as they came', { direction: 'a_to_b' }, ['A 41 54 0D', 'A 0A 41 54 2B 47', '*A FF 00']],
  ])('%s', (_, choice, expected) => {
    expect(lines(viewRows(exchange, choice))).toEqual(expected)
  })

  it.each<[string, Partial<ViewChoice>, string[]]>([
    ['hex wraps at 16 bytes', { split: 'lf' }, ['A 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F', '+A 40 41 0A']],
    ['text wraps at 64 characters', { split: 'lf', display: 'text' }, [`A ${'\\x01'.repeat(16)}`, `+A ${'\\x01'.repeat(2)}\\n`]],
  ])('a long line: %s', (_, choice, expected) => {
    const long = choice.display === 'text' ? '\x01'.repeat(18) + '\n' : '0123456789:;<=>?@A\n'
    const rows = capture(['a_to_b', long.slice(0, 5), 0], ['a_to_b', long.slice(5), 1])
    expect(lines(viewRows(rows, choice))).toEqual(expected)
  })

  it('keeps a gap and never joins a line over it', () => {
    const rows = capture(['a_to_b', 'AB', 0])
    rows.push({ kind: 'gap', key: rows.length, droppedBytes: 7 })
    rows.push(...chunkRows({ seq: 9, dir: 'a_to_b', time_us: 0, data: '' }, ascii('C\n'), null, rows.length))
    expect(lines(viewRows(rows, { split: 'lf', display: 'text' }))).toEqual(['A AB', 'gap 7', 'A C\\n'])
  })

  it('follows the capture piece by piece as the whole would read, through trims and a clear', () => {
    const all = capture(...Array.from({ length: 40 }, (_, i) => ['a_to_b', i % 3 ? `x${i}` : `y${i}\n`, i * 10] as [Direction, string, number]))
    const choice = { display: 'text', split: 'lf', silenceMs: 100, direction: 'both', timeMode: 'clock' } as const
    const view = new RowView(choice)
    for (let end = 1; end <= all.length; end += 3) {
      const start = Math.max(0, end - 12)
      view.update(all.slice(start, end), start, 0)
      const whole = viewRows(all.slice(0, end), choice).filter((row) => (row.origin ?? 0) >= start)
      expect(lines(view.rows)).toEqual(lines(whole))
      expect(view.rows.map((row) => row.key)).toEqual(whole.map((row) => row.key))
    }
    view.update(all.slice(38), 38, 1)
    expect(lines(view.rows)).toEqual(lines(viewRows(all.slice(38), choice)))
  })
})

describe('find', () => {
  const rows = capture(['a_to_b', 'xxO', 0], ['b_to_a', 'OK', 1], ['a_to_b', 'K\r\nOK', 2], ['a_to_b', '\r\n', 3])

  it.each<[string, 'both' | Direction, [number, number][]]>([
    ['OK', 'both', [[0, 2], [1, 0], [2, 3]]],
    ['OK', 'b_to_a', [[1, 0]]],
    ['OK\r\n', 'a_to_b', [[0, 2], [2, 3]]],
    ['nothing', 'both', []],
  ])('%j in %s starts at %j (capture row, byte)', (text, direction, expected) => {
    const pattern = parsePattern(text, 'text')
    if (!('bytes' in pattern)) throw new Error('unreadable')
    expect(findAll(rows, pattern.bytes, direction).map((match) => [match.key, match.at])).toEqual(expected)
  })

  it('never matches over a gap', () => {
    const cut: MonitorRow[] = [...capture(['a_to_b', 'O', 0]), { kind: 'gap', key: 1, droppedBytes: 3 }]
    cut.push(...chunkRows({ seq: 2, dir: 'a_to_b', time_us: 0, data: '' }, ascii('K'), null, 2))
    expect(findAll(cut, ascii('OK'))).toEqual([])
  })

  it.each([
    [null, false, 'a'],
    [null, true, 'c'],
    ['a', false, 'b'],
    ['c', false, 'a'],
    ['a', true, 'c'],
    ['b', true, 'a'],
  ] as const)('from %s going %s back is %s', (from, backwards, expected) => {
    const matches = { a: { key: 0, at: 1 }, b: { key: 2, at: 0 }, c: { key: 2, at: 5 } }
    const found = nextMatch(Object.values(matches), from && matches[from], backwards)
    expect(Object.entries(matches).find(([, match]) => match === found)?.[0]).toBe(expected)
  })

  it('leads to the shown row holding the match', () => {
    const shown = viewRows(rows, { split: 'lf' })
    expect(lines([shown[rowIndexAt(shown, 2, 3)]])).toEqual(['A 4F 4B 0D 0A'])
  })
})

describe('line events', () => {
  it.each<[Direction, LineEvent, string]>([
    ['a_to_b', { name: 'dtr', on: true }, 'A DTR on'],
    ['a_to_b', { name: 'rts', on: false }, 'A RTS off'],
    ['b_to_a', { name: 'ri', on: true }, 'B RI on'],
    ['b_to_a', { name: 'break', on: true }, 'B break on'],
    ['a_to_b', { name: 'break_sent', on: true }, 'B break received'],
    ['b_to_a', { name: 'break_sent', on: true }, 'A break received'],
  ])('%s %o reads "%s"', (dir, line, text) => {
    expect(lineEventText(dir, line)).toEqual(text)
  })

  // Bytes, a DTR change and a break between them, more bytes: each entry of
  // the ring as it came, the line events as rows of their own.
  function withEvents(): MonitorRow[] {
    const entries: [MonitorChunk, string][] = [
      [{ seq: 0, dir: 'a_to_b', time_us: 1000, data: '' }, 'AT'],
      [{ seq: 1, dir: 'a_to_b', time_us: 2000, data: '', line: { name: 'dtr', on: true } }, ''],
      [{ seq: 2, dir: 'a_to_b', time_us: 3000, data: '', line: { name: 'break_sent', on: true } }, ''],
      [{ seq: 3, dir: 'a_to_b', time_us: 3500, data: '', sent: true }, '\x00'],
      [{ seq: 4, dir: 'b_to_a', time_us: 4000, data: '', line: { name: 'rts', on: true } }, ''],
      [{ seq: 5, dir: 'a_to_b', time_us: 5000, data: '' }, '\r\n'],
    ]
    const rows: MonitorRow[] = []
    for (const [chunk, text] of entries) rows.push(...entryRows(chunk, ascii(text), null, rows.length))
    return rows
  }

  it.each<[string, Partial<ViewChoice>, string[]]>([
    ['hex, as they came', {}, ['A 41 54', 'line A DTR on', 'line B break received', '*A 00', 'line B RTS on', 'A 0D 0A']],
    ['text, lines at LF: a line is cut by the event', { display: 'text', split: 'lf' },
      ['A AT', 'line A DTR on', 'line B break received', '*A \\x00', 'line B RTS on', 'A \\r\\n']],
    ['A only', { direction: 'a_to_b' }, ['A 41 54', 'line A DTR on', 'line B break received', '*A 00', 'A 0D 0A']],
    ['B only', { direction: 'b_to_a' }, ['line B RTS on']],
  ])('%s', (_, choice, expected) => {
    expect(lines(viewRows(withEvents(), choice))).toEqual(expected)
  })

  it('copies a line event as its time and words, and finds bytes across it', () => {
    const rows = withEvents()
    expect(rowLine(rows[1], 'clock', () => '')).toMatch(/^\S+ A DTR on$/)
    expect(findAll(rows, ascii('T\r'))).toEqual([])
    expect(findAll(rows, ascii('\x00\r'))).toEqual([{ key: 3, at: 0 }])
  })
})
