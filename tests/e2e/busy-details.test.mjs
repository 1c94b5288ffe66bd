// One PTY pair as busy as its details get: nine taps (some read-only) on
// its two sides, both sides served (RFC 2217 and raw TCP), seeded faults on
// in both directions with every field set, under a deep home folder with a
// long name, laid out by the real window at its usual size and at its
// smallest. Every card scrolls whole into the cards' area with nothing
// running out of its box, the area scrolls rather than cutting cards off,
// the last controls are reached from the keyboard and brought into view,
// and every text reads AA, zh dark and en light.
import assert from 'node:assert/strict'
import fsp from 'node:fs/promises'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { assertReadable, overflowing } from './layout.mjs'
import { click, openDetailTab, resizeWindow, setLook, shown, tabTo } from './page.mjs'

const NAME = 'bench-rig-with-a-rather-long-name-7'
const ID = `pty-${NAME}`
const CARDS = ['[data-serve-card]', '[data-taps-card]', '[data-faults-card]']
const TAPS = [
  ['a', false],
  ['a', true],
  ['a', false],
  ['a', true],
  ['a', false],
  ['a', false],
  ['b', false],
  ['b', true],
  ['b', false],
]
const FAULTS = { seed: 123456789, delay_ms: 250, jitter_ms: 40, drop: 0.125, flip: 0.0625, noise: 0.001, noise_bytes: 16, stall: 0.0005, stall_ms: 750 }

let app

before(async () => {
  const home = path.join(await makeHome(), 'home', 'alice.with.a.rather.long.login')
  await fsp.mkdir(home, { recursive: true })
  app = await startApp({ name: 'busy-details', home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  await app.invoke('vsp_create_pair', { command: { provider: 'pty', name: NAME, port_a: null, port_b: null } })
  for (const [side, readOnly] of TAPS) await app.invoke('vsp_share', { id: ID, side, read_only: readOnly })
  await app.invoke('vsp_serve', { id: ID, side: 'a', listen: '127.0.0.1:0' })
  await app.invoke('vsp_serve', { id: ID, side: 'b', listen: '127.0.0.1:0', mode: 'raw' })
  for (const dir of ['a_to_b', 'b_to_a']) await app.invoke('vsp_set_faults', { id: ID, dir, ...FAULTS })
  await waitFor(() => shown(app, `[data-pair-id="${ID}"]`), { what: 'the pair listed' })
  await click(app, `[data-pair-id="${ID}"]`)
  await openDetailTab(app, 'overview')
  await waitFor(
    () =>
      app.page(
        (taps) =>
          document.querySelectorAll('[data-tap]').length === taps &&
          document.querySelectorAll('[data-served]').length === 2 &&
          document.querySelectorAll('[data-faults-dir]').length === 2,
        TAPS.length,
      ),
    { what: 'the taps, servers and faults in the details' },
  )
})
after(async () => {
  await app?.quit()
})

// Each card scrolled into view lies whole in the cards' area and the window;
// one taller than the area fills it from its top, the rest scrolled to.
function cutCards() {
  return app.page((cards) => {
    const cut = []
    for (const selector of cards) {
      const card = document.querySelector(selector)
      card.scrollIntoView({ block: 'nearest' })
      const box = card.getBoundingClientRect()
      const area = card.closest('[data-detail-overview]').getBoundingClientRect()
      const tall = box.height > area.height
      const within = (outer) =>
        box.left >= outer.left - 0.5 &&
        box.right <= outer.right + 0.5 &&
        (tall ? Math.abs(box.top - area.top) <= 0.5 || box.top <= area.top : box.top >= outer.top - 0.5 && box.bottom <= outer.bottom + 0.5)
      if (!within(area) || !within({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) cut.push(selector)
    }
    return cut
  }, CARDS)
}

// The focused control lies whole inside the cards' area.
function focusInView() {
  return app.page(() => {
    const box = document.activeElement.getBoundingClientRect()
    const area = document.querySelector('[data-detail-overview]').getBoundingClientRect()
    return box.top >= area.top - 0.5 && box.bottom <= area.bottom + 0.5 && box.left >= area.left - 0.5 && box.right <= area.right + 0.5
  })
}

async function assertLaidOut(what) {
  for (const card of CARDS) assert.deepEqual(await overflowing(app, card, { cutPaths: true, cutNames: true }), [], `${what}: nothing runs out of ${card}`)
  assert.deepEqual(await cutCards(), [], `${what}: every card lies whole in view once scrolled to`)
  const scrolls = await app.page(() => {
    const area = document.querySelector('[data-detail-overview]')
    return { taller: area.scrollHeight > area.clientHeight + 1, overflow: getComputedStyle(area).overflowY }
  })
  assert.ok(scrolls.taller, `${what}: the busy details are taller than the window`)
  assert.ok(['auto', 'scroll'].includes(scrolls.overflow), `${what}: the cards' area scrolls (${scrolls.overflow})`)
  await assertReadable(app, what, 20)
}

// The last tap's Remove, the second direction's Off and the faults' Apply
// are reached
// with Tab and scrolled into view when they take the focus.
async function assertReachable(what) {
  const lastTap = await app.page(() => [...document.querySelectorAll('[data-tap]')].at(-1).dataset.tap)
  for (const wanted of [`[data-tap="${lastTap}"] [data-tap-remove]`, '[data-faults-dir="b_to_a"] [data-faults-off]', '[data-faults-apply]']) {
    await app.page(() => document.querySelector('[data-detail-overview]').scrollTo(0, 0))
    await tabTo(app, wanted, 400)
    assert.ok(await focusInView(), `${what}: ${wanted} is brought into view`)
  }
}

const LOOKS = [
  ['zh', 'dark'],
  ['en', 'light'],
]

for (const [width, height] of [
  [1280, 800],
  [960, 600],
]) {
  test(`the busiest details at ${width} × ${height}`, async () => {
    await resizeWindow(app, width, height)
    for (const [locale, theme] of LOOKS) {
      await setLook(app, locale, theme)
      const what = `${width} × ${height}, ${locale} ${theme}`
      await assertLaidOut(what)
      await assertReachable(what)
      await app.page(() => document.querySelector('[data-taps-card]').scrollIntoView({ block: 'start' }))
      await app.screenshot(`busy-details-${width}x${height}-${theme}-${locale}`)
    }
  })
}
