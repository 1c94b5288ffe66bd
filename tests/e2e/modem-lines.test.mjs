// A PTY pair's modem lines in the real window: DTR switched on side A from
// the keyboard lights B's DSR and DCD lamps; an RTS set from outside the
// page lights A's CTS lamp; a break sent from A from the keyboard reaches a
// pyserial reader at B as one NUL byte; the card reads 4.5:1 and its
// switches' edges 3:1 in both themes.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import path from 'node:path'
import readline from 'node:readline'
import { after, before, test } from 'node:test'
import { lowContrast } from './contrast.mjs'
import { lowEdges } from './edges.mjs'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { KEY, click, focused, openDetailTab, press, shown, typeInto } from './page.mjs'
import { PYTHON } from './serial-program.mjs'

const ID = 'pty-modem'

let app
let links
const readers = []

before(async () => {
  const home = await makeHome()
  links = path.join(home, '.movri', 'vsp')
  app = await startApp({ name: 'modem-lines', home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await typeInto(app, '[data-pair-name]', 'modem')
  await click(app, '[data-create]')
  await waitFor(() => shown(app, `[data-detail="${ID}"]`), { what: 'the new pair in the details' })
  await openDetailTab(app, 'overview')
  await waitFor(() => shown(app, '[data-modem-card]'), { what: 'the modem lines card' })
  await app.page(() => document.querySelector('[data-modem-card]').scrollIntoView({ block: 'end' }))
})
after(async () => {
  for (const reader of readers) reader.kill('SIGKILL')
  await app?.quit()
})

// A side's lamps as the card shows them: name → [on, the word under it].
function lamps(side) {
  return app.page((wanted) => {
    const found = {}
    for (const lamp of document.querySelectorAll(`[data-modem-side="${wanted}"] [data-modem-lamp]`)) {
      found[lamp.dataset.modemLamp] = [lamp.dataset.on === 'true', lamp.querySelector('.state').textContent.trim()]
    }
    return found
  }, side)
}

async function waitForLamps(side, expected) {
  let last
  await waitFor(
    async () => {
      last = await lamps(side)
      return Object.entries(expected).every(([name, on]) => last[name]?.[0] === on)
    },
    { what: `side ${side}'s lamps to read ${JSON.stringify(expected)}` },
  ).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`)
  })
  return last
}

// pyserial reads one byte at a link and prints it in hex ("none" after 5 s).
function readOneByte(link) {
  const program = `
import serial, sys
port = serial.Serial(sys.argv[1], 9600, timeout=5)
print('ready', flush=True)
byte = port.read(1)
print(byte.hex() if byte else 'none', flush=True)
`
  const child = spawn(PYTHON, ['-c', program, link], { stdio: ['ignore', 'pipe', 'inherit'] })
  readers.push(child)
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]()
  const next = async () => (await lines.next()).value
  return { next }
}

test('DTR switched on side A with the keyboard lights DSR and DCD on side B', async () => {
  assert.deepEqual(await lamps('b'), {
    dtr: [false, '关'],
    rts: [false, '关'],
    cts: [false, '关'],
    dsr: [false, '关'],
    dcd: [false, '关'],
    ri: [false, '关'],
  })
  await app.page(() => document.querySelector('[data-modem-side="a"] [data-modem-lamp="dtr"]').focus())
  await press(app, ' ')
  const b = await waitForLamps('b', { dsr: true, dcd: true, cts: false })
  assert.deepEqual(b.dsr, [true, '开'], 'the word says it, not the colour alone')
  assert.equal(await app.page(() => document.querySelector('[data-modem-side="a"] [data-modem-lamp="dtr"]').getAttribute('aria-pressed')), 'true')
  assert.equal(await focused(app), '[data-modem-lamp="dtr"][data-on="true"]', 'the switch keeps the focus')
  const core = await app.invoke('vsp_lines', { id: ID })
  assert.equal(core.a.dtr, true)
  assert.equal(core.b.dsr, true)

  await press(app, KEY.enter)
  await waitForLamps('b', { dsr: false, dcd: false })
  await press(app, ' ')
  await waitForLamps('b', { dsr: true, dcd: true })
  assert.equal(await shown(app, '[data-toast]'), false, 'loading and switching the lines reported no failure')
})

test('an RTS set outside the page lights CTS on the other side', async () => {
  await app.invoke('vsp_set_lines', { id: ID, side: 'b', rts: true })
  await waitForLamps('a', { cts: true, dsr: false })
  await waitForLamps('b', { rts: true })
})

test('a break sent from side A with the keyboard reaches a reader at B as one NUL byte', async () => {
  const reader = readOneByte(path.join(links, 'modem-b'))
  assert.equal(await reader.next(), 'ready')
  await app.page(() => document.querySelector('[data-modem-side="a"] [data-modem-lamp="dtr"]').focus())
  await press(app, [KEY.shift, KEY.tab])
  assert.equal(await focused(app), '[data-modem-break]')
  await press(app, KEY.enter)
  assert.equal(await reader.next(), '00')
  await waitFor(
    async () => (await app.page(() => document.querySelector('[data-modem-side="b"] [data-modem-breaks]').textContent)).includes('1'),
    { what: "B's count of breaks received to read 1" },
  )
})

const EDGES = [{ what: 'a line switch', selector: '[data-modem-card] button', mark: 'border' }]

test('the card reads 4.5:1 and its switches stand out 3:1 in both themes', async () => {
  const failures = []
  for (const [locale, theme] of [['zh', 'dark'], ['en', 'light']]) {
    const now = await app.page(() => [document.documentElement.lang, document.documentElement.className])
    if ((now[0] === 'en') !== (locale === 'en')) await click(app, '[data-locale-toggle]')
    if (!now[1].includes(theme)) await click(app, '[data-theme-toggle]')
    await waitFor(() => app.page((l) => document.documentElement.lang.startsWith(l), locale), { what: `the ${locale} texts` })
    await openDetailTab(app, 'overview')
    await app.page(() => document.querySelector('[data-modem-card]').scrollIntoView({ block: 'end' }))
    // The break's byte makes the pair flow for a moment: the flowing mark on
    // the selected card is measured too.
    const texts = await lowContrast(app)
    const edges = await lowEdges(app, EDGES)
    assert.ok(edges.checked >= 8, `${theme}: ${edges.checked} switches checked`)
    failures.push(...[...texts.low, ...edges.low].map((entry) => ({ theme, ...entry })))
    // Settings that came meanwhile may have moved the card: it is brought
    // whole into view again for the picture.
    await app.page(() => document.querySelector('[data-modem-card]').scrollIntoView({ block: 'end' }))
    await app.screenshot(`modem-lines-${theme}-${locale}`)
  }
  assert.deepEqual(failures, [])
})
