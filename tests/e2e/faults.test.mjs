// A PTY pair's seeded faults set from the real window with the keyboard
// alone: a drop fault with a seed from A to B, the "faults on" badge on the
// pair's card and in the details' title, bytes from a real program on link A
// dropped on their way to link B, the counts growing in the card and the
// seed and the drops in the traffic monitor's list as rows of words; then
// Off, and the badge goes. The details with faults on keep their focus
// rings whole, their texts readable and nothing clipped, zh dark and en light.
// Parity and framing errors set from the keyboard on B → A, counted as a real
// program's bytes are struck; a remote pair's card offers them and the
// hang-up toward its link only.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import net from 'node:net'
import { after, before, test } from 'node:test'
import { startApp, waitFor } from './harness.mjs'
import { assertCardLaidOut, assertReadable as assertReadableIn, assertRing as assertRingIn, overflowing as overflowingIn } from './layout.mjs'
import { KEY, click, openDetailTab, press, setLook, shown, textOf, tabTo as tabToIn } from './page.mjs'
import { PYTHON, startScript } from './serial-program.mjs'

const ID = 'pty-dut'
const SENT = 64

let app
let pair
const children = []

before(async () => {
  app = await startApp({ name: 'faults' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  await setLook(app, 'zh', 'dark')
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await press(app, ...'dut', KEY.enter)
  await waitFor(() => shown(app, `[data-detail="${ID}"]`), { what: 'the new pair in the details' })
  pair = (await app.invoke('vsp_list_pairs')).find((candidate) => candidate.id === ID)
})
after(async () => {
  for (const child of children) child.kill('SIGKILL')
  await app?.quit()
})


// Tab until the wanted control has the focus.
const tabTo = (wanted, most) => tabToIn(app, wanted, most)

const assertRing = (what) => assertRingIn(app, what)
const assertReadable = (what) => assertReadableIn(app, what)
const overflowing = (selector) => overflowingIn(app, selector)

// The card scrolled into view lies whole within the cards' scrolling area
// and the window, nothing in it or in the title row runs out of its box,
// and every text reads AA.
async function assertLaidOut(what) {
  assert.deepEqual(await overflowing('[data-detail-title]'), [], `${what}: nothing runs out of the title row`)
  await assertCardLaidOut(app, '[data-faults-card]', what)
}

// A program on each link: SENT bytes written into A once told to, then
// what reached B read and printed as its length.
const PEERS = `
import serial, sys
a = serial.Serial(sys.argv[1], 9600, timeout=5)
b = serial.Serial(sys.argv[2], 9600, timeout=5)
print('open', flush=True)
sys.stdin.readline()
a.write(bytes(65 + i % 26 for i in range(${SENT})))
a.flush()
print('written', flush=True)
expected = int(sys.stdin.readline())
got = b.read(expected)
assert len(got) == expected, (len(got), expected)
print('read', flush=True)
`

const startPeers = () => startScript(PEERS, [pair.port_a, pair.port_b], { who: 'pyserial', children })

// A program on link B writing count bytes toward A, then gone.
async function writeAtB(count) {
  const script = `import serial, sys\ns = serial.Serial(sys.argv[1], 9600)\ns.write(b'u' * ${count})\ns.flush()\n`
  const child = spawn(PYTHON, ['-c', script, pair.port_b], { stdio: ['ignore', 'ignore', 'pipe'] })
  children.push(child)
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const code = await new Promise((resolve) => child.on('exit', resolve))
  assert.equal(code, 0, `pyserial at B: ${stderr.trim()}`)
}

const offered = () =>
  app.page(() => [...document.querySelectorAll('[data-faults-form] [data-fault]')].map((field) => field.dataset.fault))

const badges = () =>
  app.page((id) => ({
    title: !!document.querySelector('[data-detail-title] [data-faults-badge]'),
    sidebar: !!document.querySelector(`[data-pair-id="${id}"] [data-faults-badge]`),
  }), ID)
const count = async (name) => Number(await textOf(app, `[data-faults-dir="a_to_b"] [data-fault-count="${name}"]`))

test('a seeded drop fault set from the keyboard: the badge, the counts growing, the monitor rows, and Off', async () => {
  // The monitor records first, so that the seed shows in its list.
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog gone' })
  await openDetailTab(app, 'monitor')
  await tabTo('[data-monitor-switch]')
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-monitor-list]'), { what: 'monitoring on' })
  await openDetailTab(app, 'overview')
  await waitFor(() => shown(app, '[data-faults-card]'), { what: 'the faults card' })
  assert.equal(await textOf(app, '[data-faults-card] h3'), '故障注入')
  assert.deepEqual(await badges(), { title: false, sidebar: false }, 'no badge while faults are off')

  assert.equal(await app.page(() => document.querySelector('[data-faults-choose="a_to_b"]').getAttribute('aria-pressed')), 'true', 'A → B by default')
  await tabTo('[data-faults-form] [data-fault="seed"]')
  await assertRing('the seed field')
  await press(app, ...'7')
  await tabTo('[data-faults-form] [data-fault="drop"]')
  await assertRing('the drop field')
  // Enter in a field applies, as the Apply button does.
  await press(app, ...'0.25', KEY.enter)
  await waitFor(() => shown(app, '[data-faults-dir="a_to_b"] [data-faults-on]'), { what: 'the faults on in the card' })
  assert.match(await textOf(app, '[data-faults-dir="a_to_b"] [data-faults-on]'), /种子 7.*丢弃 25%/)
  const [entry] = await app.invoke('vsp_faults')
  assert.deepEqual([entry.id, entry.a_to_b.seed, entry.a_to_b.drop, entry.b_to_a], [ID, 7, 0.25, null])
  await waitFor(async () => {
    const { title, sidebar } = await badges()
    return title && sidebar
  }, { what: 'the badge on the card and in the title' })
  assert.equal(await textOf(app, '[data-detail-title] [data-faults-badge]'), '故障注入中')
  // The compact list's row carries it too, its name left room.
  await click(app, '[data-list-style="compact"]')
  await waitFor(() => shown(app, `[data-pair-row][data-pair-id="${ID}"] [data-faults-badge]`), { what: 'the badge on the compact row' })
  assert.deepEqual(await overflowing('[data-pair-row]'), [], 'nothing runs out of the compact row')
  await assertReadable('the compact row with faults on, zh dark')
  await app.screenshot('faults-compact-row-dark-zh')
  await click(app, '[data-list-style="cards"]')

  const peers = startPeers()
  await peers.expect('open')
  peers.say('')
  await peers.expect('written')
  // Every byte written is either dropped or delivered.
  const settled = await waitFor(async () => {
    const [now] = await app.invoke('vsp_faults')
    const listed = (await app.invoke('vsp_list_pairs')).find((candidate) => candidate.id === ID)
    return now.a_to_b.counts.dropped + listed.bytes_a_to_b === SENT && now.a_to_b.counts
  }, { what: 'all bytes through the faults' })
  assert.ok(settled.dropped > 0 && settled.dropped < SENT, `some bytes dropped, not all: ${settled.dropped}`)
  peers.say(String(SENT - settled.dropped))
  await peers.expect('read')
  await waitFor(async () => (await count('dropped')) === settled.dropped, { what: 'the drops counted in the card' })
  assert.equal(await count('chunks'), settled.chunks)
  assert.equal(await count('flipped'), 0)

  await openDetailTab(app, 'monitor')
  const faultRows = () => app.page(() => [...document.querySelectorAll('[data-monitor-list] [data-fault-event]')].map((row) => row.textContent))
  await waitFor(async () => (await faultRows()).length >= 2, { what: 'the fault rows in the monitor' })
  const rows = await faultRows()
  assert.ok(rows[0].includes('A>B fault: seed 7'), rows.join('\n'))
  assert.ok(rows.slice(1).every((row) => /A>B fault: dropped \d+ bytes? of the chunk from byte \d+/.test(row)), rows.join('\n'))
  await assertReadable('the fault rows, zh dark')
  await app.screenshot('faults-monitor-dark-zh')
  await openDetailTab(app, 'overview')

  await tabTo('[data-faults-dir="a_to_b"] [data-faults-off]')
  await assertRing('Off')
  await assertLaidOut('faults on, zh dark')
  await app.screenshot('faults-on-dark-zh')

  await setLook(app, 'en', 'light')
  assert.equal(await textOf(app, '[data-detail-title] [data-faults-badge]'), 'Faults on')
  await tabTo('[data-faults-dir="a_to_b"] [data-faults-off]')
  await assertRing('Off')
  assert.equal(await textOf(app, '[data-faults-dir="a_to_b"] [data-faults-off]'), 'Off')
  await assertLaidOut('faults on, en light')
  await app.screenshot('faults-on-light-en')

  await press(app, KEY.enter)
  await waitFor(async () => !(await shown(app, '[data-faults-dir="a_to_b"] [data-faults-on]')), { what: 'the faults off in the card' })
  assert.deepEqual(await app.invoke('vsp_faults'), [{ id: ID, a_to_b: null, b_to_a: null }])
  await waitFor(async () => {
    const { title, sidebar } = await badges()
    return !title && !sidebar
  }, { what: 'the badge gone' })
})

test('a value that is not a number is refused in the toast, and nothing is set', async () => {
  await setLook(app, 'en', 'light')
  await tabTo('[data-faults-choose="b_to_a"]')
  await assertRing('B → A')
  await press(app, KEY.enter)
  await tabTo('[data-faults-form] [data-fault="delay_ms"]')
  await press(app, ...'fifty', KEY.enter)
  await waitFor(async () => (await textOf(app, '[data-toast]'))?.includes('Delay ms must be a number'), { what: 'the refusal in the toast' })
  assert.deepEqual(await app.invoke('vsp_faults'), [{ id: ID, a_to_b: null, b_to_a: null }])
})

test('the hang-up set from the keyboard on a PTY pair: its fields, its words and counts, laid out whole', async () => {
  // What the refusal left typed goes first.
  await tabTo('[data-faults-form] [data-fault="delay_ms"]')
  await press(app, [KEY.control, 'a'], KEY.delete)
  await tabTo('[data-faults-choose="a_to_b"]')
  await press(app, KEY.enter)
  await tabTo('[data-faults-form] [data-fault="hangup"]')
  await assertRing('Hang-up')
  await press(app, ...'0.5')
  await tabTo('[data-faults-form] [data-fault="hangup_ms"]')
  await press(app, ...'300', KEY.enter)
  await waitFor(() => shown(app, '[data-faults-dir="a_to_b"] [data-faults-on]'), { what: 'the hang-up on in the card' })
  assert.match(await textOf(app, '[data-faults-dir="a_to_b"] [data-faults-on]'), /hang-up 50%, line down 300 ms/)
  const [entry] = await app.invoke('vsp_faults')
  assert.equal(entry.a_to_b.hangup, 0.5)
  assert.equal(entry.a_to_b.hangup_ms, 300)
  await waitFor(() => shown(app, '[data-faults-dir="a_to_b"] [data-fault-count="hangups"]'), { what: 'the hang-ups counted' })
  assert.ok(await shown(app, '[data-faults-hangup-note]'), 'what the hang-up does, said under the card')

  await tabTo('[data-faults-dir="a_to_b"] [data-faults-off]')
  await assertLaidOut('hang-up on, en light')
  await app.screenshot('faults-hangup-light-en')
  await setLook(app, 'zh', 'dark')
  await tabTo('[data-faults-dir="a_to_b"] [data-faults-off]')
  await assertLaidOut('hang-up on, zh dark')
  await app.screenshot('faults-hangup-dark-zh')
  await press(app, KEY.enter)
  await waitFor(async () => !(await shown(app, '[data-faults-dir="a_to_b"] [data-faults-on]')), { what: 'the hang-up off' })
})

test('parity and framing set from the keyboard on B → A: their fields, their words and counts, laid out whole', async () => {
  await setLook(app, 'en', 'light')
  // What the hang-up's test left typed goes first.
  for (const name of ['hangup', 'hangup_ms']) {
    await tabTo(`[data-faults-form] [data-fault="${name}"]`)
    await press(app, [KEY.control, 'a'], KEY.delete)
  }
  await tabTo('[data-faults-choose="b_to_a"]')
  await press(app, KEY.enter)
  assert.deepEqual((await offered()).slice(-4), ['hangup', 'hangup_ms', 'parity', 'framing'])
  await tabTo('[data-faults-form] [data-fault="parity"]')
  await assertRing('Parity')
  await press(app, ...'0.02')
  await tabTo('[data-faults-form] [data-fault="framing"]')
  await assertRing('Framing')
  await press(app, ...'0.5', KEY.enter)
  await waitFor(() => shown(app, '[data-faults-dir="b_to_a"] [data-faults-on]'), { what: 'parity and framing on in the card' })
  assert.match(await textOf(app, '[data-faults-dir="b_to_a"] [data-faults-on]'), /parity 2% · framing 50%/)
  const [entry] = await app.invoke('vsp_faults')
  assert.deepEqual([entry.b_to_a.parity, entry.b_to_a.framing, entry.a_to_b], [0.02, 0.5, null])

  // A's terminal has no frame with parity: only framing errors strike.
  await writeAtB(64)
  const settled = await waitFor(async () => {
    const [now] = await app.invoke('vsp_faults')
    return now.b_to_a.counts.chunks > 0 && now.b_to_a.counts.framing > 0 && now.b_to_a.counts
  }, { what: 'framing errors made' })
  const shownCount = (name) => textOf(app, `[data-faults-dir="b_to_a"] [data-fault-count="${name}"]`)
  await waitFor(async () => Number(await shownCount('framing')) >= settled.framing, { what: 'the framing errors counted in the card' })
  assert.equal(await shownCount('parity'), '0')
  assert.ok(await shown(app, '[data-faults-received-note]'), 'what parity and framing do, said under the card')

  await tabTo('[data-faults-dir="b_to_a"] [data-faults-off]')
  await assertLaidOut('parity and framing on, en light')
  await app.screenshot('faults-parity-light-en')
  await setLook(app, 'zh', 'dark')
  await tabTo('[data-faults-dir="b_to_a"] [data-faults-off]')
  await assertLaidOut('parity and framing on, zh dark')
  await app.screenshot('faults-parity-dark-zh')
  await press(app, KEY.enter)
  await waitFor(async () => !(await shown(app, '[data-faults-dir="b_to_a"] [data-faults-on]')), { what: 'parity and framing off' })
})

test("a remote pair's card: the hang-up, parity and framing toward its link only", async () => {
  const server = net.createServer((socket) => socket.on('error', () => {}))
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  try {
    const address = `tcp://127.0.0.1:${server.address().port}`
    const made = await app.invoke('vsp_create_pair', { command: { provider: 'rfc2217', name: 'far', port_a: null, port_b: address } })
    await waitFor(() => shown(app, `[data-pair-id="${made.id}"]`), { what: 'the remote pair in the sidebar' })
    await click(app, `[data-pair-id="${made.id}"]`)
    await waitFor(() => shown(app, `[data-detail="${made.id}"] [data-faults-card]`), { what: "the remote pair's faults card" })
    await setLook(app, 'en', 'light')
    await tabTo('[data-faults-choose="a_to_b"]')
    await press(app, KEY.enter)
    assert.deepEqual(await offered(), ['seed', 'delay_ms', 'jitter_ms', 'drop', 'flip', 'noise', 'noise_bytes', 'stall', 'stall_ms'])
    await tabTo('[data-faults-choose="b_to_a"]')
    await press(app, KEY.enter)
    assert.deepEqual((await offered()).slice(-4), ['hangup', 'hangup_ms', 'parity', 'framing'])
    assert.match(await textOf(app, '[data-faults-hangup-note]'), /B → A only/, "the hang-up said to be the link's")
    await tabTo('[data-faults-form] [data-fault="framing"]')
    await press(app, ...'0.1', KEY.enter)
    await waitFor(() => shown(app, '[data-faults-dir="b_to_a"] [data-faults-on]'), { what: 'framing on for the remote pair' })
    const entry = (await app.invoke('vsp_faults')).find((each) => each.id === made.id)
    assert.equal(entry.b_to_a.framing, 0.1)
    await tabTo('[data-faults-dir="b_to_a"] [data-faults-off]')
    await assertLaidOut('a remote pair with framing on, en light')
    await app.screenshot('faults-remote-light-en')
    await setLook(app, 'zh', 'dark')
    await tabTo('[data-faults-dir="b_to_a"] [data-faults-off]')
    await assertLaidOut('a remote pair with framing on, zh dark')
    await app.screenshot('faults-remote-dark-zh')
    await app.invoke('vsp_remove_pair', { id: made.id })
  } finally {
    server.close()
  }
})
