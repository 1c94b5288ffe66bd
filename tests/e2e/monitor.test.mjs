// The traffic monitor in the real window: a pair created through the dialog,
// monitoring switched on with a click, a pyserial exchange both ways shown
// byte for byte and saved as text and raw; then a pyserial writer at full
// speed until the list holds its 100 000 rows, scrolled to the middle and to
// the end with only the rows in view in the page.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import readline from 'node:readline'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { lowContrast } from './contrast.mjs'
import { KEY, click, focused, openDetailTab, press, shown, textOf, typeInto } from './page.mjs'
import { PYTHON, streamSerial } from './serial-program.mjs'

const ROWS_KEPT = 100_000
const ROW_HEIGHT = 18

// A request with every kind of byte in it, and an answer.
const REQUEST = Buffer.concat([Buffer.from('AT+ID?\r\n'), Buffer.from([0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff])])
const ANSWER = Buffer.concat([Buffer.from('+ID: 42\r\nOK\r\n'), Buffer.from(Array.from({ length: 18 }, (_, i) => i * 15))])

const EXCHANGE = `
import serial, sys
a = serial.Serial(sys.argv[1], 9600, timeout=5)
b = serial.Serial(sys.argv[2], 9600, timeout=5)
request, answer = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
a.write(request)
got = b.read(len(request))
assert got == request, got
b.write(answer)
got = a.read(len(answer))
assert got == answer, got
`

let app
let pair

before(async () => {
  app = await startApp({ name: 'monitor' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  await app?.quit()
})

// The rows in the page: direction and hex bytes of each.
function shownRows() {
  return app.page(() =>
    [...document.querySelectorAll('[data-monitor-list] [data-row-key]')].map((row) => ({
      key: Number(row.dataset.rowKey),
      dir: row.classList.contains('a_to_b') ? 'a_to_b' : row.classList.contains('b_to_a') ? 'b_to_a' : 'gap',
      hex: row.querySelector('.hex')?.textContent ?? '',
    })),
  )
}

function bytesOf(rows, dir) {
  return Buffer.from(
    rows
      .filter((row) => row.dir === dir)
      .map((row) => row.hex)
      .join(' ')
      .split(' ')
      .filter(Boolean)
      .map((hex) => parseInt(hex, 16)),
  )
}

// Where the window is too narrow for the cards and the monitor side by
// side, the monitor is one of the details' two tabs.
async function showPanel(on = app) {
  await openDetailTab(on, 'monitor')
  await on.page(() => document.querySelector('[data-monitor-panel]').scrollIntoView({ block: 'end' }))
}

async function setTheme(theme) {
  if ((await app.page(() => document.documentElement.className)) !== theme) await click(app, '[data-theme-toggle]')
}

function capturesFolder() {
  return path.join(app.home, 'Downloads', 'Movri VSP captures')
}

function savedFiles() {
  try {
    return fs.readdirSync(capturesFolder()).sort()
  } catch {
    return []
  }
}

async function save(format, count) {
  const before = savedFiles()
  await click(app, `[data-monitor-action="save-${format}"]`)
  const added = await waitFor(
    () => {
      const now = savedFiles().filter((name) => !before.includes(name))
      return now.length === count && now
    },
    { what: `the ${format} capture` },
  )
  await waitFor(async () => (await textOf(app, '[data-toast]'))?.includes(added[0]), { what: 'the toast naming the file' })
  return added.map((name) => path.join(capturesFolder(), name))
}

test('a pyserial exchange shows byte for byte both ways, and saved captures hold the same bytes', async () => {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await click(app, '[data-create]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
  await waitFor(() => shown(app, '[data-monitor-panel]'), { what: 'the new pair with its monitor panel' })
  pair = (await app.invoke('vsp_list_pairs'))[0]
  await showPanel()
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-list]'), { what: 'monitoring on' })
  assert.deepEqual(
    (await app.invoke('vsp_monitor_status')).map((status) => status.id),
    [pair.id],
  )

  await promisify(execFile)(PYTHON, ['-c', EXCHANGE, pair.port_a, pair.port_b, REQUEST.toString('hex'), ANSWER.toString('hex')])
  const rows = await waitFor(
    async () => {
      const now = await shownRows()
      return bytesOf(now, 'b_to_a').length === ANSWER.length && now
    },
    { what: 'the answer in the list' },
  )
  assert.deepEqual(bytesOf(rows, 'a_to_b'), REQUEST)
  assert.deepEqual(bytesOf(rows, 'b_to_a'), ANSWER)
  assert.deepEqual(
    rows.map((row) => row.dir),
    ['a_to_b', 'b_to_a', 'b_to_a'],
    'the request first, then the answer in two rows of at most 16 bytes',
  )

  // Ctrl+A and Ctrl+C in the list copy every row as shown; pasting into the
  // filter field (one line: the line ends drop) reads the system clipboard.
  await typeInto(app, '[data-monitor-list]', `${KEY.control}a${KEY.release}`)
  await typeInto(app, '[data-monitor-list]', `${KEY.control}c${KEY.release}`)
  await waitFor(async () => (await textOf(app, '[data-monitor-action="copy"]')) === '已复制 ✓', { what: 'the copied mark' })
  await waitFor(async () => (await textOf(app, '[data-toast]')) === '已复制 3 行', { what: 'the toast saying what was copied' })
  await typeInto(app, '[data-resource-filter]', `${KEY.control}v${KEY.release}`)
  const pasted = await app.page(() => document.querySelector('[data-resource-filter]').value)
  await typeInto(app, '[data-resource-filter]', KEY.escape)
  const hex = (bytes) => [...bytes].map((byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(' ')
  for (const expected of [`A>B ${hex(REQUEST)}`, `B>A ${hex(ANSWER.subarray(0, 16))}`, `B>A ${hex(ANSWER.subarray(16))}`])
    assert.ok(pasted.includes(expected), `${JSON.stringify(expected)} in the copy: ${JSON.stringify(pasted)}`)

  await showPanel()
  await app.screenshot('monitor-exchange-dark')
  await setTheme('light')
  await showPanel()
  await app.screenshot('monitor-exchange-light')
  await setTheme('dark')

  const [text] = await save('text', 1)
  assert.deepEqual(capturedText(fs.readFileSync(text, 'utf8')), { a_to_b: REQUEST, b_to_a: ANSWER })
  const raw = await save('raw', 2)
  assert.deepEqual(
    Object.fromEntries(raw.map((file) => [file.match(/-(a_to_b|b_to_a)\.bin$/)?.[1], fs.readFileSync(file)])),
    { a_to_b: REQUEST, b_to_a: ANSWER },
  )
})

// A serial program that opens the port, says "ready", reads `count` bytes
// (5 s at most) and answers them in hex.
const READER = `
import serial, sys
port = serial.Serial(sys.argv[1], 9600, timeout=5)
print('ready', flush=True)
print(port.read(int(sys.argv[2])).hex(), flush=True)
`

function readSerial(link, count) {
  const child = spawn(PYTHON, ['-c', READER, link, String(count)], { stdio: ['ignore', 'pipe', 'inherit'] })
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]()
  return {
    ready: lines.next().then(({ value }) => assert.equal(value, 'ready')),
    bytes: lines.next().then(({ value }) => Buffer.from(value ?? '', 'hex')),
  }
}

// The rows in the page as the list shows them: their cells' texts, the
// time left out, one blank between.
function rowTexts() {
  return app.page(() =>
    [...document.querySelectorAll('[data-monitor-list] [data-row-key]')].map((row) => ({
      text: [...row.querySelectorAll('span:not(.time)')].map((cell) => cell.textContent.trim()).filter(Boolean).join(' '),
      picked: row.classList.contains('picked'),
      sent: row.hasAttribute('data-sent'),
    })),
  )
}

// Opens the choice of rows and picks one, as the pointer does.
async function chooseSplit(split) {
  await click(app, '[data-monitor-split]')
  await waitFor(() => shown(app, '[data-choice-options]'), { what: 'the choice of rows to open' })
  await click(app, `[data-choice-option="${split}"]`)
  await waitFor(async () => !(await shown(app, '[data-choice-options]')), { what: 'the choice of rows to close' })
}

test('read as lines, one direction, found with the keyboard; sent from the panel to what pyserial reads', async () => {
  await showPanel()
  await click(app, '[data-monitor-action="clear"]')
  const exchange = `
import serial, sys, time
a = serial.Serial(sys.argv[1], 9600, timeout=5)
b = serial.Serial(sys.argv[2], 9600, timeout=5)
a.write(b'AT+CSQ\\r'); a.flush(); time.sleep(0.05)
a.write(b'\\nAT\\r\\n'); assert b.read(12) == b'AT+CSQ\\r\\nAT\\r\\n'
b.write(b'+CSQ: 20\\r\\n\\xff\\r\\nOK\\r\\n'); assert a.read(17) == b'+CSQ: 20\\r\\n\\xff\\r\\nOK\\r\\n'
`
  await promisify(execFile)(PYTHON, ['-c', exchange, pair.port_a, pair.port_b])
  await click(app, '[data-monitor-view="text"]')
  await chooseSplit('crlf')
  const body = (rows) => rows.map((row) => row.text)
  await waitFor(async () => body(await rowTexts()).length === 5, { what: 'five lines' })
  assert.deepEqual(body(await rowTexts()), ['A>B AT+CSQ\\r\\n', 'A>B AT\\r\\n', 'B>A +CSQ: 20\\r\\n', 'B>A \\xFF\\r\\n', 'B>A OK\\r\\n'])
  await click(app, '[data-monitor-direction="b_to_a"]')
  await waitFor(async () => (await rowTexts()).length === 3, { what: 'the answers only' })

  // Find, from the keyboard: Enter for the next match, Shift+Enter back.
  await typeInto(app, '[data-monitor-find]', '\\r\\n')
  const picked = async () => (await rowTexts()).findIndex((row) => row.picked)
  for (const [keys, row, status] of [
    [KEY.enter, 0, '第 1 个，共 3 个'],
    [KEY.enter, 1, '第 2 个，共 3 个'],
    [`${KEY.shift}${KEY.enter}${KEY.release}`, 0, '第 1 个，共 3 个'],
  ]) {
    await typeInto(app, '[data-monitor-find]', keys)
    assert.deepEqual([await picked(), await textOf(app, '[data-monitor-find-status]')], [row, status])
  }
  await showPanel()
  await app.screenshot('monitor-lines-find-dark')
  await click(app, '[data-locale-toggle]')
  await setTheme('light')
  await showPanel()
  await app.screenshot('monitor-lines-find-en-light')
  await click(app, '[data-locale-toggle]')
  await setTheme('dark')
  await click(app, '[data-monitor-direction="both"]')

  // Text with escapes to side A, Enter sends; hex to side B.
  for (const [side, mode, typed, expected] of [
    ['a', 'text', 'ATZ\\r\\xff', Buffer.from('ATZ\r\xff', 'latin1')],
    ['b', 'hex', '00 7f ff 0d 0a', Buffer.from([0x00, 0x7f, 0xff, 0x0d, 0x0a])],
  ]) {
    const reader = readSerial(side === 'a' ? pair.port_a : pair.port_b, expected.length)
    await reader.ready
    await click(app, `[data-monitor-send-to="${side}"]`)
    await click(app, `[data-monitor-send-mode="${mode}"]`)
    await typeInto(app, '[data-monitor-send-input]', `${typed}${KEY.enter}`)
    assert.deepEqual(await reader.bytes, expected, `pyserial at side ${side.toUpperCase()} reads what was typed`)
    assert.equal(await app.page(() => document.querySelector('[data-monitor-send-input]').value), '')
  }
  await waitFor(async () => (await rowTexts()).filter((row) => row.sent).length === 2, { what: 'the sent rows marked' })
  // Up brings back what was sent, newest first.
  await typeInto(app, '[data-monitor-send-input]', KEY.up)
  assert.equal(await app.page(() => document.querySelector('[data-monitor-send-input]').value), '00 7f ff 0d 0a')
  await typeInto(app, '[data-monitor-send-input]', KEY.up)
  assert.equal(await app.page(() => document.querySelector('[data-monitor-send-input]').value), 'ATZ\\r\\xff')
  await showPanel()
  await app.screenshot('monitor-sent-dark')
  await click(app, '[data-monitor-view="hex"]')
  await chooseSplit('bytes')
})

// A saved text capture read back, line by line: local date and time with
// microseconds, direction, lower-case hex, and the same bytes as ASCII
// between bars; each direction's bytes in order.
function capturedText(text) {
  const bytes = { a_to_b: [], b_to_a: [] }
  const lines = text.split('\n')
  assert.equal(lines.pop(), '', 'the capture ends with a line end')
  for (const line of lines) {
    const match = line.match(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} (A>B|B>A) ((?:[0-9a-f]{2} )+)\|(.*)\|$/)
    assert.ok(match, `a capture line: ${JSON.stringify(line)}`)
    const chunk = match[2].trim().split(' ').map((hex) => parseInt(hex, 16))
    assert.equal(match[3], [...chunk].map((byte) => (byte >= 0x20 && byte <= 0x7e ? String.fromCharCode(byte) : '.')).join(''))
    bytes[match[1] === 'A>B' ? 'a_to_b' : 'b_to_a'].push(...chunk)
  }
  return { a_to_b: Buffer.from(bytes.a_to_b), b_to_a: Buffer.from(bytes.b_to_a) }
}

// The list as laid out and painted: the rows in the page and those in view.
// (After two animation frames: a scroll's rows come with the frame after it.)
function listLayout() {
  return app.page(async () => {
    await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)))
    const list = document.querySelector('[data-monitor-list]')
    const box = list.getBoundingClientRect()
    const rows = [...list.querySelectorAll('[data-row-key]')]
    const inView = rows
      .map((row) => ({ row, rect: row.getBoundingClientRect() }))
      .filter(({ rect }) => rect.bottom > box.top + 1 && rect.top < box.bottom - 1)
      .sort((x, y) => x.rect.top - y.rect.top)
    return {
      inPage: rows.length,
      keys: inView.map(({ row }) => Number(row.dataset.rowKey)),
      heights: [...new Set(rows.map((row) => Math.round(row.getBoundingClientRect().height)))],
      covered: inView.length > 0 && inView[0].rect.top <= box.top + 1 && inView.at(-1).rect.bottom >= box.bottom - 1,
      clipped: inView.filter(({ row }) => [...row.children].some((cell) => cell.scrollWidth > cell.clientWidth + 1)).length,
      sideways: list.scrollWidth > list.clientWidth,
      scrollTop: list.scrollTop,
      scrollRange: list.scrollHeight - list.clientHeight,
      shownRows: Math.floor(list.clientHeight / 18),
    }
  })
}

function scrollListTo(where) {
  return app.page(async (w) => {
    const list = document.querySelector('[data-monitor-list]')
    const range = list.scrollHeight - list.clientHeight
    list.scrollTop = w === 'top' ? 0 : w === 'middle' ? Math.round(range / 2) : range
    await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)))
  }, where)
}

test(`a full-speed stream fills the list to ${ROWS_KEPT} rows, which scroll with only the rows in view in the page`, async () => {
  const reader = streamSerial(pair.port_b, 'read')
  let writer = streamSerial(pair.port_a, 'write')
  try {
    await waitFor(async () => (await textOf(app, '[data-monitor-rows]')) === `${ROWS_KEPT} 行`, {
      timeout: 60_000,
      interval: 500,
      what: `${ROWS_KEPT} rows`,
    })
    writer.kill('SIGKILL')
    // The page reads what the ring still holds; then the list stands still.
    await showPanel()
    await scrollListTo('bottom')
    let last = -1
    await waitFor(
      async () => {
        const now = (await listLayout()).keys.at(-1)
        const still = now === last
        last = now
        return still
      },
      { timeout: 30_000, interval: 1000, what: 'the list to catch up with the ring' },
    )
    // A slower stream: scrolled up, the rows in view stay put while new rows
    // come in below and as many of the oldest go above; back at the end, the
    // list follows again.
    writer = streamSerial(pair.port_a, 'trickle')
    await scrollListTo('middle')
    const held = await listLayout()
    await sleep(2000)
    const later = await listLayout()
    assert.deepEqual(
      later.keys,
      held.keys,
      `the rows in view stay while the stream goes on (scrolled ${held.scrollTop} px, then ${later.scrollTop} px; first row ${held.keys[0]}, then ${later.keys[0]})`,
    )
    await scrollListTo('bottom')
    const end = (await listLayout()).keys.at(-1)
    await waitFor(async () => (await listLayout()).keys.at(-1) > end + 20, { what: 'the list to follow the stream' })
    await click(app, '[data-monitor-action="pause"]')
    await waitFor(() => shown(app, '[data-monitor-paused]'), { what: 'the list paused' })
  } finally {
    writer.kill('SIGKILL')
    reader.kill('SIGKILL')
  }
  assert.equal(await textOf(app, '[data-monitor-rows]'), `${ROWS_KEPT} 行`, 'the list keeps its bound')
  await showPanel()

  await scrollListTo('top')
  const top = await listLayout()
  const firstKey = top.keys[0]

  for (const [where, theme] of [
    ['middle', 'dark'],
    ['bottom', 'light'],
  ]) {
    await setTheme(theme)
    await showPanel()
    await scrollListTo(where)
    const layout = await listLayout()
    const expectedFirst = firstKey + Math.floor(layout.scrollTop / ROW_HEIGHT)
    assert.ok(Math.abs(layout.keys[0] - expectedFirst) <= 1, `${where}: row ${layout.keys[0]} at the top, ${expectedFirst} expected`)
    if (where === 'bottom') assert.equal(layout.keys.at(-1), firstKey + ROWS_KEPT - 1, 'the last row is in view at the end')
    assert.deepEqual(
      layout.keys,
      layout.keys.map((_, i) => layout.keys[0] + i),
      `${where}: the rows in view follow each other without holes`,
    )
    assert.ok(layout.covered, `${where}: rows fill the list from top to bottom`)
    assert.ok(layout.inPage <= layout.shownRows + 2 * 8 + 2, `${where}: ${layout.inPage} rows in the page for ${layout.shownRows} in view`)
    assert.deepEqual(layout.heights, [ROW_HEIGHT], `${where}: every row ${ROW_HEIGHT} px high`)
    assert.equal(layout.clipped, 0, `${where}: no cell cut off`)
    assert.equal(layout.sideways, false, `${where}: nothing runs out sideways`)
    await app.screenshot(`monitor-100k-${where}-${theme}`)
  }
  await setTheme('dark')
})

function runExchange() {
  return promisify(execFile)(PYTHON, ['-c', EXCHANGE, pair.port_a, pair.port_b, REQUEST.toString('hex'), ANSWER.toString('hex')])
}

test('stopping keeps the capture to read, copy and save until Clear or a start, which asks first', async () => {
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-held]'), { what: 'monitoring stopped, the capture held' })
  const [held] = await app.invoke('vsp_monitor_status')
  assert.deepEqual([held.id, held.recording], [pair.id, false], 'the core records no more, and keeps the capture')
  assert.equal(await textOf(app, '[data-monitor-rows]'), `${ROWS_KEPT} 行`, 'the rows stay')
  assert.equal(await textOf(app, '[data-monitor-switch]'), '重新开始（清空列表）')
  assert.equal(await app.page(() => document.querySelector('[data-monitor-action="save-text"]').disabled), false)
  await typeInto(app, '[data-monitor-list]', `${KEY.control}a${KEY.release}`)
  await typeInto(app, '[data-monitor-list]', `${KEY.control}c${KEY.release}`)
  await waitFor(async () => (await textOf(app, '[data-toast]')) === `已复制 ${ROWS_KEPT} 行`, { what: 'the stopped rows copied' })

  // A start asks first, with the focus on the answer that clears; Escape keeps the rows.
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-start-confirm]'), { what: 'the start to ask' })
  assert.equal(
    await textOf(app, '#monitor-start-confirm-text'),
    `重新开始将清空已记录的 ${ROWS_KEPT} 行，且无法恢复。如需保留，请先保存。`,
  )
  assert.equal(await focused(app), '[data-monitor-start-confirm-yes]')
  await press(app, KEY.escape)
  await waitFor(async () => !(await shown(app, '[data-monitor-start-confirm]')), { what: 'Escape to keep the rows' })
  assert.equal(await focused(app), '[data-monitor-switch]')
  assert.equal(await textOf(app, '[data-monitor-rows]'), `${ROWS_KEPT} 行`)
  assert.equal((await app.invoke('vsp_monitor_status'))[0].next_seq, held.next_seq)

  // Confirmed (Enter on the answer that has the focus): an empty list that records again.
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-monitor-start-confirm-yes]'), { what: 'the start to ask again' })
  await press(app, KEY.enter)
  await waitFor(async () => (await textOf(app, '[data-monitor-rows]')) === '0 行', { what: 'an empty list' })
  const [restarted] = await app.invoke('vsp_monitor_status')
  assert.deepEqual([restarted.recording, restarted.first_seq], [true, held.next_seq], 'a new ring, numbering on')
  await runExchange()
  await waitFor(async () => (await textOf(app, '[data-monitor-rows]')) === '3 行', { what: 'the new exchange' })

  // Stopped again: the exchange stays, saved whole; what crosses after the stop is not recorded.
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-held]'), { what: 'monitoring stopped again' })
  const heldRows = await shownRows()
  await runExchange()
  await sleep(300)
  assert.deepEqual(await shownRows(), heldRows, 'nothing added after the stop')
  assert.equal(await textOf(app, '[data-monitor-rows]'), '3 行')
  assert.deepEqual([bytesOf(heldRows, 'a_to_b'), bytesOf(heldRows, 'b_to_a')], [REQUEST, ANSWER])
  const [text] = await save('text', 1)
  assert.deepEqual(capturedText(fs.readFileSync(text, 'utf8')), { a_to_b: REQUEST, b_to_a: ANSWER })
  const raw = await save('raw', 2)
  assert.deepEqual(
    Object.fromEntries(raw.map((file) => [file.match(/-(a_to_b|b_to_a)\.bin$/)?.[1], fs.readFileSync(file)])),
    { a_to_b: REQUEST, b_to_a: ANSWER },
  )
  await waitFor(async () => !(await shown(app, '[data-toast]')), { timeout: 10_000, what: 'the toast to go' })
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-start-confirm]'), { what: 'the start to ask' })
  await showPanel()
  await app.screenshot('monitor-held-asking-dark')
  assert.deepEqual((await lowContrast(app)).low, [], 'the question and its answers readable (dark)')
  await click(app, '[data-monitor-start-confirm-no]')
  await click(app, '[data-locale-toggle]')
  await setTheme('light')
  await click(app, '[data-monitor-switch]')
  await waitFor(
    async () =>
      (await textOf(app, '#monitor-start-confirm-text')) ===
      'Starting again clears the 3 rows captured, for good. Save them first to keep them.',
    { what: 'the question in English' },
  )
  await showPanel()
  await app.screenshot('monitor-held-asking-en-light')
  assert.deepEqual((await lowContrast(app)).low, [], 'the question and its answers readable (en-light)')
  await click(app, '[data-monitor-start-confirm-no]')
  await click(app, '[data-locale-toggle]')
  await setTheme('dark')
  await showPanel()
  await app.screenshot('monitor-held-dark')

  // Clear drops the rows, and the core lets the capture go.
  await click(app, '[data-monitor-action="clear"]')
  await waitFor(async () => !(await shown(app, '[data-monitor-list]')), { what: 'Clear to drop the stopped rows' })
  assert.equal(await textOf(app, '[data-monitor-switch]'), '开始监视')
  await waitFor(async () => (await app.invoke('vsp_monitor_status')).length === 0, { what: 'the core to free the capture' })
})

test('"Show in folder" with no file manager says so, and where the files are', async () => {
  // No session bus, and nothing on PATH but the driver: no opener can show a folder.
  const home = await makeHome()
  const bin = path.join(home, 'bin')
  fs.mkdirSync(bin)
  const driver = process.env.PATH.split(':').map((dir) => path.join(dir, 'WebKitWebDriver')).find((file) => fs.existsSync(file))
  fs.symlinkSync(driver, path.join(bin, 'WebKitWebDriver'))
  const bare = await startApp({ name: 'monitor-no-file-manager', home, env: { PATH: bin } })
  try {
    await bare.invoke('vsp_create_pair', { command: { provider: 'pty', name: 'bare', port_a: null, port_b: null } })
    await waitFor(() => shown(bare, '[data-pair-id="pty-bare"]'), { what: 'the card' })
    await click(bare, '[data-pair-id="pty-bare"]')
    await showPanel(bare)
    await click(bare, '[data-monitor-switch]')
    await waitFor(() => shown(bare, '[data-monitor-list]'), { what: 'monitoring on' })
    const { port_a, port_b } = (await bare.invoke('vsp_list_pairs'))[0]
    await promisify(execFile)(PYTHON, ['-c', EXCHANGE, port_a, port_b, REQUEST.toString('hex'), ANSWER.toString('hex')])
    await waitFor(async () => (await textOf(bare, '[data-monitor-rows]')) === '3 行', { what: 'the exchange' })
    await click(bare, '[data-monitor-action="save-text"]')
    await waitFor(() => shown(bare, '[data-reveal]'), { what: 'the saved toast' })
    await click(bare, '[data-reveal]')
    const folder = path.join(bare.home, 'Downloads', 'Movri VSP captures')
    await waitFor(async () => (await textOf(bare, '[data-toast]'))?.startsWith('打开目录失败: '), { what: 'the failure in the toast' })
    assert.match(await textOf(bare, '[data-toast]'), new RegExp(`文件在：${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`))
    await bare.screenshot('monitor-no-file-manager')
  } finally {
    await bare.quit()
  }
})
