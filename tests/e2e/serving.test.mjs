// A PTY pair's side served to the network from the real window, with the
// keyboard alone: side B as RFC 2217 on loopback at a free port; pyserial's
// rfc2217:// client connects to the address the details show, the window
// counts it, bytes cross both ways (0xFF among them), and Stop serving
// frees the port. The served pair's details keep their focus rings whole,
// their texts readable and nothing clipped, zh dark and en light. Then the
// traffic monitor saves an exchange as a recording for replay, and the file
// holds it: saved from the keyboard, its name and the command that plays
// it readable in the window.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { promisify } from 'node:util'
import { after, before, test } from 'node:test'
import { canConnect, startApp, waitFor } from './harness.mjs'
import { assertCardLaidOut, assertReadable, assertRing } from './layout.mjs'
import { KEY, click, newPairFromDialog, openDetailTab, press, setLook, shown, textOf, tabTo as tabToIn } from './page.mjs'
import { PYTHON, startScript } from './serial-program.mjs'

const ID = 'pty-bench'

let app
let pair
const children = []

before(async () => {
  app = await startApp({ name: 'serving' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  await setLook(app, 'zh', 'dark')
  pair = await newPairFromDialog(app, 'bench')
})
after(async () => {
  for (const child of children) child.kill('SIGKILL')
  await app?.quit()
})


// Tab until the wanted control has the focus.
const tabTo = (wanted, most) => tabToIn(app, wanted, most)

// pyserial's RFC 2217 client at the served side, the pair's other link
// opened as its program would: each line on stdin moves it one step on.
const PEERS = `
import serial, sys
client = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=5)
local = serial.Serial(sys.argv[2], 9600, timeout=5)
print('connected', flush=True)
sys.stdin.readline()
client.write(b'to the pair\\r\\n')
got = local.read(13)
assert got == b'to the pair\\r\\n', got
local.write(b'from the pair\\xff\\x00')
got = client.read(15)
assert got == b'from the pair\\xff\\x00', got
print('crossed', flush=True)
sys.stdin.readline()
`

const startPeers = (url, link) => startScript(PEERS, [url, link], { who: 'pyserial', children })

const clients = () => textOf(app, '[data-served="b"] [data-served-clients]')

test('side B served from the keyboard: a pyserial client is counted, bytes cross, and Stop serving frees the port', async () => {
  await openDetailTab(app, 'overview')
  await waitFor(() => shown(app, '[data-serve-card]'), { what: 'the serve card' })
  assert.equal(await textOf(app, '[data-serve-card] h3'), '共享到网络')

  await tabTo('[data-serve-side="b"]')
  await assertRing(app, 'side B')
  await press(app, KEY.enter)
  await waitFor(() => app.page(() => document.querySelector('[data-serve-side="b"]').getAttribute('aria-pressed') === 'true'), { what: 'side B chosen' })
  await tabTo('[data-serve-mode="rfc2217"]')
  assert.equal(await app.page(() => document.querySelector('[data-serve-mode="rfc2217"]').getAttribute('aria-pressed')), 'true', 'RFC 2217 by default')
  await tabTo('[data-serve-listen]')
  await assertRing(app, 'the listen address')
  // Empty: loopback, a free port. Enter in the field serves.
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-served="b"]'), { what: 'side B served' })

  const address = (await textOf(app, '[data-served="b"] [data-served-address] .value')) ?? ''
  assert.match(address, /^127\.0\.0\.1:\d+$/, 'bound on loopback')
  assert.deepEqual(
    (await app.invoke('vsp_served')).map((record) => [record.id, record.side, record.mode, record.address]),
    [[ID, 'b', 'rfc2217', address]],
  )
  assert.equal(await clients(), '0')
  assert.deepEqual(await app.page(() => [...document.querySelectorAll('[data-serve-side]')].map((b) => b.dataset.serveSide)), ['a'], 'only A is left to serve')

  const peers = startPeers(`rfc2217://${address}`, pair.port_a)
  await peers.expect('connected')
  await waitFor(async () => (await clients()) === '1', { what: 'the window to count the client' })
  peers.say('')
  await peers.expect('crossed')
  assert.equal(await textOf(app, '[data-served="b"] [data-served-dropped]'), '0')

  // The address copies from the keyboard, as the endpoints do.
  await tabTo('[data-served="b"] [data-served-address]')
  await assertRing(app, 'the served address')
  await press(app, KEY.enter)
  await waitFor(async () => (await textOf(app, '[data-served="b"] [data-served-address] .hint')) === '已复制 ✓', { what: 'the copied mark' })

  await assertCardLaidOut(app, '[data-serve-card]', 'served, zh dark')
  await app.screenshot('serving-served-dark-zh')

  await setLook(app, 'en', 'light')
  await tabTo('[data-served="b"] [data-serve-stop]')
  await assertRing(app, 'Stop serving')
  assert.equal(await textOf(app, '[data-served="b"] [data-serve-stop]'), 'Stop serving')
  assert.equal(await clients(), '1')
  await assertCardLaidOut(app, '[data-serve-card]', 'served, en light')
  await app.screenshot('serving-served-light-en')

  await press(app, KEY.enter)
  await waitFor(async () => !(await shown(app, '[data-served]')), { what: 'serving stopped' })
  assert.deepEqual(await app.invoke('vsp_served'), [])
  assert.equal(await canConnect(Number(address.split(':')[1])), false, 'the port is free')
  await peers.end()
})

test('a refusal of the core shows in the toast, and the address typed stays', async () => {
  await setLook(app, 'en', 'light')
  await tabTo('[data-serve-listen]')
  await press(app, ...'::1:7000', KEY.enter)
  await waitFor(async () => (await textOf(app, '[data-toast]'))?.includes('::1:7000'), { what: 'the refusal in the toast' })
  assert.equal(await app.page(() => document.querySelector('[data-serve-listen]').value), '::1:7000')
  assert.deepEqual(await app.invoke('vsp_served'), [])
})

// A recording's bytes: hex pairs, or text in double quotes with the
// escapes \r \n \t \0 \\ \" and \xHH, mixed.
function recordedBytes(field) {
  const out = []
  const escapes = { r: 13, n: 10, t: 9, 0: 0, '\\': 92, '"': 34 }
  for (let at = 0; at < field.length; ) {
    if (field[at] === ' ') {
      at++
    } else if (field[at] === '"') {
      for (at++; field[at] !== '"'; at++) {
        if (field[at] !== '\\') {
          out.push(field.charCodeAt(at))
        } else if (field[at + 1] === 'x') {
          out.push(parseInt(field.slice(at + 2, at + 4), 16))
          at += 3
        } else {
          out.push(escapes[field[at + 1]])
          at += 1
        }
      }
      at++
    } else {
      out.push(parseInt(field.slice(at, at + 2), 16))
      at += 2
    }
  }
  return Buffer.from(out)
}

const EXCHANGE = `
import serial, sys
a = serial.Serial(sys.argv[1], 9600, timeout=5)
b = serial.Serial(sys.argv[2], 9600, timeout=5)
a.write(b'AT\\r\\n')
assert b.read(4) == b'AT\\r\\n'
b.write(b'OK\\r\\n\\x01\\xff')
assert a.read(6) == b'OK\\r\\n\\x01\\xff'
`

test('the monitor saves the exchange as a recording for replay', async () => {
  await setLook(app, 'en', 'light')
  await openDetailTab(app, 'monitor')
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-list]'), { what: 'monitoring on' })
  await promisify(execFile)(PYTHON, ['-c', EXCHANGE, pair.port_a, pair.port_b])
  await waitFor(async () => (await app.page(() => document.querySelectorAll('[data-monitor-list] [data-row-key]').length)) >= 2, { what: 'both rows' })

  assert.equal(await textOf(app, '[data-monitor-action="save-twin"]'), 'Save recording for replay')
  await setLook(app, 'zh', 'dark')
  assert.equal(await textOf(app, '[data-monitor-action="save-twin"]'), '保存回放录制')
  await tabTo('[data-monitor-action="save-twin"]', 60)
  await assertRing(app, 'save a recording for replay')
  await assertReadable(app, 'the monitor, zh dark')
  const folder = path.join(app.home, 'Downloads', 'Movri VSP captures')
  await press(app, KEY.enter)
  const name = await waitFor(() => fs.existsSync(folder) && fs.readdirSync(folder).find((file) => file.endsWith('.twin')), { what: 'the recording' })
  assert.match(name, new RegExp(`^${ID}-\\d{8}-\\d{6}\\.twin$`))
  await waitFor(async () => (await textOf(app, '[data-toast]'))?.includes('movri-vsp-ctl replay'), { what: 'the toast naming the command that plays it' })
  await assertReadable(app, 'the saved recording, zh dark')

  const text = fs.readFileSync(path.join(folder, name), 'utf8')
  const entries = text.split('\n').filter((line) => line && !line.startsWith('#'))
  for (const entry of entries) assert.match(entry, /^\d+\.\d{6} (A>B|B>A) /, text)
  const bytes = (dir) => Buffer.concat(entries.filter((entry) => entry.split(' ')[1] === dir).map((entry) => recordedBytes(entry.split(' ').slice(2).join(' '))))
  assert.deepEqual(bytes('A>B'), Buffer.from('AT\r\n'), text)
  assert.deepEqual(bytes('B>A'), Buffer.from('OK\r\n\x01\xff', 'latin1'), text)
  await app.screenshot('serving-recording-saved-dark-zh')
})
