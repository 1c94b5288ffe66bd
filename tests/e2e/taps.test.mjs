// Taps on a PTY pair's side from the real window, with the keyboard alone:
// a tap and a read-only tap added on side A; bytes written at side B's link
// are read whole at both taps' links (the paths the card shows), the first
// tap's bytes reach side B, the read-only tap's are thrown away, a tap
// whose program stops reading loses bytes (a warning), and the card's counts
// say so on the next ticks. A tap's link copies from the
// keyboard; the details with two taps keep their focus rings whole, their
// texts readable and nothing clipped, zh dark and en light; Remove takes a
// tap and its link away. The tap whose program owns the side's DTR and RTS
// is shown so in both taps' rows, until that program ends.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { promisify } from 'node:util'
import { after, before, test } from 'node:test'
import { startApp, waitFor } from './harness.mjs'
import { assertCardLaidOut, assertRing } from './layout.mjs'
import { KEY, click, newPairFromDialog, openDetailTab, press, setLook, shown, textOf, tabTo as tabToIn } from './page.mjs'
import { PYTHON } from './serial-program.mjs'

const ID = 'pty-tapped'
const SPACE = ' '

let app
let pair

before(async () => {
  app = await startApp({ name: 'taps' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  await setLook(app, 'zh', 'dark')
  pair = await newPairFromDialog(app, 'tapped')
})
const children = []
after(async () => {
  for (const child of children) child.kill('SIGKILL')
  await app?.quit()
})


// Tab until the wanted control has the focus.
const tabTo = (wanted, most) => tabToIn(app, wanted, most)

// The card laid out (a path cut at its start on purpose excepted: it says
// so with its whole path as its tooltip), and no count parted from its name.
async function assertLaidOut(what) {
  await assertCardLaidOut(app, '[data-taps-card]', what, { cutPaths: true })
  // A count's name and its number share a line, however the counts wrap.
  const parted = await app.page(() =>
    [...document.querySelectorAll('[data-tap-to], [data-tap-from], [data-tap-discarded], [data-tap-lost]')]
      .filter((value) => {
        const a = value.previousElementSibling.getBoundingClientRect()
        const b = value.getBoundingClientRect()
        return !(b.top < a.bottom && a.top < b.bottom)
      })
      .map((value) => value.closest('[data-tap]').dataset.tap + ' ' + value.previousElementSibling.textContent.trim()),
  )
  assert.deepEqual(parted, [], `${what}: no count parted from its name`)
}

// The tap's link as the card shows it, whole.
const linkOf = (tap) => app.page((s) => document.querySelector(s)?.dataset.wholePath ?? null, `[data-tap="${tap}"] [data-tap-link] [data-whole-path]`)
// An exact count of a tap's, from the title under its short form.
const countOf = (tap, which) => app.page((s) => document.querySelector(s)?.title ?? null, `[data-tap="${tap}"] [data-tap-${which}]`)

// Both taps read what side B's program writes; the first tap's write
// reaches side B, the read-only tap's write goes nowhere.
const PROGRAMS = `
import serial, sys, time
b = serial.Serial(sys.argv[1], 9600, timeout=5)
tap = serial.Serial(sys.argv[2], 9600, timeout=5)
watcher = serial.Serial(sys.argv[3], 9600, timeout=5)
b.write(b'to both taps\\r\\n\\xff')
got = tap.read(15)
assert got == b'to both taps\\r\\n\\xff', got
got = watcher.read(15)
assert got == b'to both taps\\r\\n\\xff', got
watcher.write(b'refused')
watcher.flush()
tap.write(b'from the tap')
got = b.read(12)
assert got == b'from the tap', got
`

// A mebibyte from side B while the read-only tap's program holds its link
// and reads nothing: side A's program and the first tap take all of it; the
// stalled tap loses what goes past what waits for it.
const FLOOD = `
import serial, sys, threading
STEP = 64 * 1024
b = serial.Serial(sys.argv[1], 9600, timeout=5, write_timeout=5)
a = serial.Serial(sys.argv[2], 9600, timeout=5)
tap = serial.Serial(sys.argv[3], 9600, timeout=5)
stalled = serial.Serial(sys.argv[4], 9600, timeout=5)
chunk = bytes(range(256)) * (STEP // 256)
got = {}
def take(port):
    data = b''
    while len(data) < STEP:
        part = port.read(STEP - len(data))
        if not part:
            break
        data += part
    got[port.port] = data
# In steps both readers take whole before the next: only the stalled tap
# can fall behind.
for step in range(16):
    readers = [threading.Thread(target=take, args=(port,)) for port in (a, tap)]
    for reader in readers:
        reader.start()
    b.write(chunk)
    for reader in readers:
        reader.join()
    for port in (a, tap):
        assert got[port.port] == chunk, (step, port.port, len(got[port.port]))
`

test('two taps added from the keyboard read side B, write to it, are counted, and one is removed', async () => {
  await openDetailTab(app, 'overview')
  await waitFor(() => shown(app, '[data-taps-card]'), { what: 'the taps card' })
  assert.equal(await textOf(app, '[data-taps-card] h3'), '分接口')
  assert.equal(await textOf(app, '[data-taps-none]'), '还没有分接口')

  // Side A is the default; Enter on the button adds the tap.
  await tabTo('[data-tap-add-side="a"]')
  await assertRing(app, 'side A')
  await tabTo('[data-tap-add]')
  await assertRing(app, 'Add a tap')
  await press(app, KEY.enter)
  const first = 'tapped-a-tap1'
  await waitFor(() => shown(app, `[data-tap="${first}"]`), { what: 'the first tap' })

  await tabTo('[data-tap-add-read-only] input')
  await assertRing(app, 'the read-only switch')
  await press(app, SPACE)
  await waitFor(() => app.page(() => document.querySelector('[data-tap-add-read-only] input').checked), { what: 'read-only switched on' })
  await tabTo('[data-tap-add]')
  await press(app, KEY.enter)
  const second = 'tapped-a-tap2'
  await waitFor(() => shown(app, `[data-tap="${second}"]`), { what: 'the read-only tap' })
  assert.equal(await textOf(app, `[data-tap="${second}"] [data-tap-read-only]`), '只读')
  assert.equal(await shown(app, `[data-tap="${first}"] [data-tap-read-only]`), false)
  assert.equal(await textOf(app, `[data-tap="${first}"] [data-tap-side]`), '端口 A')

  const links = [await linkOf(first), await linkOf(second)]
  assert.deepEqual(
    (await app.invoke('vsp_taps')).map((tap) => [tap.id, tap.side, tap.link, tap.read_only]),
    [
      [first, 'a', links[0], false],
      [second, 'a', links[1], true],
    ],
  )
  for (const link of links) assert.ok(fs.existsSync(link), `${link} is there`)

  await promisify(execFile)(PYTHON, ['-c', PROGRAMS, pair.port_b, links[0], links[1]])
  await waitFor(async () => (await countOf(first, 'from')) === '12' && (await countOf(second, 'discarded')) === '7', { what: 'the counts of the writes' })
  assert.equal(await countOf(first, 'to'), '15')
  assert.equal(await countOf(second, 'to'), '15')
  assert.equal(await countOf(second, 'from'), '0')
  assert.equal(await countOf(first, 'discarded'), '0')
  assert.equal(await countOf(first, 'lost'), '0')
  assert.equal(await textOf(app, `[data-tap="${first}"] [data-tap-to]`), '15 B')
  assert.equal(await app.page((s) => document.querySelector(s).dataset.warn ?? null, `[data-tap="${second}"] [data-tap-lost]`), null, 'no warning while nothing is lost')

  await promisify(execFile)(PYTHON, ['-c', FLOOD, pair.port_b, pair.port_a, links[0], links[1]])
  await waitFor(async () => Number(await countOf(second, 'lost')) > 0, { what: 'the stalled tap\'s loss counted' })
  assert.equal(await countOf(first, 'lost'), '0', 'the tap that read lost nothing')
  assert.equal(await app.page((s) => document.querySelector(s).dataset.warn ?? null, `[data-tap="${second}"] [data-tap-lost]`), 'true', 'the loss shows as a warning')

  // The link copies from the keyboard, as the endpoints do.
  await tabTo(`[data-tap="${first}"] [data-tap-link]`)
  await assertRing(app, 'the tap link')
  await press(app, KEY.enter)
  await waitFor(async () => (await textOf(app, `[data-tap="${first}"] [data-tap-link] .hint`)) === '已复制 ✓', { what: 'the copied mark' })

  // The first tap's program changes DTR or RTS first (movri-vsp-ctl exec
  // asks so for it; a sleeping process stands for that program here): both
  // taps' rows say who owns the side's DTR and RTS while it lives.
  const holder = spawn('sleep', ['600'], { stdio: 'ignore' })
  children.push(holder)
  assert.deepEqual(await app.invoke('vsp_claim_lines', { id: ID, side: 'a', link: first, holder: holder.pid }), { granted: true, owner: first })
  // The read-only tap's program claims nothing: its changes go nowhere.
  assert.deepEqual(await app.invoke('vsp_claim_lines', { id: ID, side: 'a', link: second, holder: holder.pid }), { granted: false, owner: first, read_only: true })
  await waitFor(() => shown(app, `[data-tap="${second}"] [data-tap-lines-owner]`), { what: 'the owner of DTR and RTS shown' })
  assert.equal(await textOf(app, `[data-tap="${first}"] [data-tap-lines-owner]`), '掌控 DTR/RTS')
  assert.equal(await textOf(app, `[data-tap="${second}"] [data-tap-lines-owner]`), `DTR/RTS：${first}`)

  await assertLaidOut('two taps, zh dark')
  await app.screenshot('taps-two-dark-zh')

  await setLook(app, 'en', 'light')
  await tabTo(`[data-tap="${second}"] [data-tap-remove]`)
  await assertRing(app, 'Remove')
  assert.equal(await textOf(app, `[data-tap="${second}"] [data-tap-remove]`), 'Remove')
  assert.equal(await textOf(app, `[data-tap="${second}"] [data-tap-read-only]`), 'Read-only')
  assert.equal(await textOf(app, `[data-tap="${first}"] [data-tap-lines-owner]`), 'Owns DTR/RTS')
  await assertLaidOut('two taps, en light')
  await app.screenshot('taps-two-light-en')
  // Its program ended, the lines are nobody's.
  holder.kill('SIGKILL')
  await waitFor(async () => !(await shown(app, `[data-tap="${first}"] [data-tap-lines-owner]`)), { what: 'the owner gone with its program' })

  await press(app, KEY.enter)
  await waitFor(async () => !(await shown(app, `[data-tap="${second}"]`)), { what: 'the read-only tap removed' })
  assert.deepEqual((await app.invoke('vsp_taps')).map((tap) => tap.id), [first])
  assert.equal(fs.existsSync(links[1]), false, 'its link is gone')
  assert.ok(await app.page(() => document.querySelector('[data-taps-card]').contains(document.activeElement)), 'the keys stay in the card')
})

// A device pair's tap shares its device: no side to choose. A pseudo-terminal
// of socat's stands for the device: what its far end writes reaches the tap
// and the pair's own link, and the tap's write reaches the far end.
const FROM_DEVICE = `
import serial, sys
far = serial.Serial(sys.argv[1], 9600, timeout=5)
tap = serial.Serial(sys.argv[2], 9600, timeout=5)
program = serial.Serial(sys.argv[3], 9600, timeout=5)
far.write(b'from the device')
got = tap.read(15)
assert got == b'from the device', got
got = program.read(15)
assert got == b'from the device', got
tap.write(b'to it')
got = far.read(5)
assert got == b'to it', got

`

test('a device pair\'s tap, added from the keyboard, shares the device', async () => {
  const root = fs.mkdtempSync(path.join(app.home, 'device-'))
  const ends = ['device', 'far'].map((name) => path.join(root, name))
  children.push(spawn('socat', ends.map((end) => `pty,raw,echo=0,link=${end}`), { stdio: 'ignore' }))
  await waitFor(() => ends.every((end) => fs.existsSync(end)), { what: 'socat to make its pseudo-terminals' })
  await app.invoke('vsp_create_pair', { command: { provider: 'device', name: 'board', address: ends[0] } })
  await waitFor(() => shown(app, '[data-pair-id="device-board"]'), { what: 'the device pair listed' })
  await click(app, '[data-pair-id="device-board"]')
  await setLook(app, 'zh', 'dark')
  await openDetailTab(app, 'overview')
  await waitFor(() => shown(app, '[data-detail="device-board"] [data-taps-card]'), { what: 'the device pair\'s taps card' })
  assert.equal(await shown(app, '[data-tap-add-side]'), false, 'no side to choose')
  assert.equal(await textOf(app, '[data-tap-add-device]'), '设备')

  // The read-only switch is kept as the first test left it: off again.
  await tabTo('[data-tap-add-read-only] input')
  await press(app, SPACE)
  await waitFor(() => app.page(() => !document.querySelector('[data-tap-add-read-only] input').checked), { what: 'read-only switched off' })
  await tabTo('[data-tap-add]')
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-tap="board-tap1"]'), { what: 'the device\'s tap' })
  assert.equal(await shown(app, '[data-tap="board-tap1"] [data-tap-read-only]'), false)
  assert.equal(await textOf(app, '[data-tap="board-tap1"] [data-tap-side]'), '设备')
  const board = (await app.invoke('vsp_list_pairs')).find((candidate) => candidate.id === 'device-board')
  await promisify(execFile)(PYTHON, ['-c', FROM_DEVICE, ends[1], await linkOf('board-tap1'), board.port_a])
  await waitFor(async () => (await countOf('board-tap1', 'to')) === '15' && (await countOf('board-tap1', 'from')) === '5', { what: 'the tap\'s counts' })

  await assertLaidOut('a device pair\'s tap, zh dark')
  await app.screenshot('taps-device-dark-zh')
  await setLook(app, 'en', 'light')
  await assertLaidOut('a device pair\'s tap, en light')
  await app.screenshot('taps-device-light-en')
})

// A remote pair's tap shares its link: side A, no side to choose (side B is
// its server). Its server is a PTY pair of the window's own, served on
// loopback: what that pair's side A writes reaches the tap and the remote
// pair's link, and the tap's write reaches it.
const THROUGH_THE_SERVER = `
import serial, sys
origin = serial.Serial(sys.argv[1], 9600, timeout=5)
tap = serial.Serial(sys.argv[2], 9600, timeout=5)
link = serial.Serial(sys.argv[3], 9600, timeout=5)
origin.write(b'from the server')
got = tap.read(15)
assert got == b'from the server', got
got = link.read(15)
assert got == b'from the server', got
tap.write(b'to it')
got = origin.read(5)
assert got == b'to it', got
`

test('a remote pair\'s tap, added from the keyboard, shares its link', async () => {
  await app.invoke('vsp_create_pair', { command: { provider: 'pty', name: 'origin', port_a: null, port_b: null } })
  const served = await app.invoke('vsp_serve', { id: 'pty-origin', side: 'b', listen: '127.0.0.1:0', mode: 'raw' })
  await app.invoke('vsp_create_pair', { command: { provider: 'rfc2217', name: 'far', port_a: null, port_b: `tcp://${served.address}` } })
  await waitFor(() => shown(app, '[data-pair-id="rfc2217-far"]'), { what: 'the remote pair listed' })
  await click(app, '[data-pair-id="rfc2217-far"]')
  await setLook(app, 'zh', 'dark')
  await openDetailTab(app, 'overview')
  await waitFor(() => shown(app, '[data-detail="rfc2217-far"] [data-taps-card]'), { what: 'the remote pair\'s taps card' })
  assert.equal(await shown(app, '[data-tap-add-side]'), false, 'no side to choose')
  assert.equal(await textOf(app, '[data-tap-add-link]'), '端口 A')
  await tabTo('[data-tap-add]')
  await assertRing(app, 'Add a tap')
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-tap="far-tap1"]'), { what: 'the remote pair\'s tap' })
  assert.equal(await textOf(app, '[data-tap="far-tap1"] [data-tap-side]'), '端口 A')
  const pairs = await app.invoke('vsp_list_pairs')
  const [origin, far] = ['pty-origin', 'rfc2217-far'].map((id) => pairs.find((candidate) => candidate.id === id))
  await promisify(execFile)(PYTHON, ['-c', THROUGH_THE_SERVER, origin.port_a, await linkOf('far-tap1'), far.port_a])
  await waitFor(async () => (await countOf('far-tap1', 'to')) === '15' && (await countOf('far-tap1', 'from')) === '5', { what: 'the tap\'s counts' })

  await assertLaidOut('a remote pair\'s tap, zh dark')
  await app.screenshot('taps-remote-dark-zh')
  await setLook(app, 'en', 'light')
  assert.equal(await textOf(app, '[data-tap-add-link]'), 'Port A')
  await assertLaidOut('a remote pair\'s tap, en light')
  await app.screenshot('taps-remote-light-en')
})
