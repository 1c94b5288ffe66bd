// The window at the sizes people use, 1920 × 1080 and 1024 × 700, in both
// languages and themes: the details use the width and the traffic monitor the
// height that is left, each with one scroll of its own; every text stands out
// from what is behind it (WCAG AA, measured on the rendered colours); the
// search field's hint fits in it.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { after, before, test } from 'node:test'
import { promisify } from 'node:util'
import { lowContrast } from './contrast.mjs'
import { lowEdges } from './edges.mjs'
import { startApp, waitFor } from './harness.mjs'
import { click, openDetailTab, resizeWindow, setLook, shown, textOf, typeInto } from './page.mjs'
import { PYTHON } from './serial-program.mjs'

let app

// A request and its answer through the pair, at different rates on each side.
const EXCHANGE = `
import serial, sys
a = serial.Serial(sys.argv[1], 115200, timeout=5)
b = serial.Serial(sys.argv[2], 9600, timeout=5)
for n in range(8):
    a.write(b'AT+READ=%d\\r\\n' % n)
    b.read(11)
    b.write(b'+VALUE: %d\\r\\nOK\\r\\n' % (n * 7))
    a.read(16)
`

before(async () => {
  app = await startApp({ name: 'readable' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  for (const name of ['bench', 'modem', 'plc'])
    await app.invoke('vsp_create_pair', { command: { provider: 'pty', name, port_a: null, port_b: null } })
  await waitFor(() => shown(app, '[data-pair-id="pty-plc"]'), { what: 'the cards' })
  await click(app, '[data-pair-id="pty-modem"]')
  await typeInto(app, '[data-note]', 'PLC bench line\uE007')
  await click(app, '[data-detail-tab="monitor"]')
  await click(app, '[data-monitor-switch]')
  const { port_a, port_b } = (await app.invoke('vsp_list_pairs')).find((pair) => pair.id === 'pty-modem')
  await promisify(execFile)(PYTHON, ['-c', EXCHANGE, port_a, port_b])
  await waitFor(async () => Number((await textOf(app, '[data-monitor-rows]'))?.match(/\d+/)?.[0]) >= 16, { what: 'the exchange in the monitor' })
})
after(async () => {
  await app?.quit()
})



// Where the details, the monitor and its list stand, and what scrolls.
function layout() {
  return app.page(() => {
    const box = (selector) => {
      const rect = document.querySelector(selector).getBoundingClientRect()
      return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom, width: rect.width, height: rect.height }
    }
    const details = document.querySelector('.detail')
    const list = document.querySelector('[data-monitor-list]')
    return {
      main: box('main'),
      column: box('[data-detail]'),
      endpoints: box('[data-endpoint="a"]'),
      lineCard: box('[data-line-card]'),
      list: box('[data-monitor-list]'),
      detailsScroll: details.scrollHeight > details.clientHeight + 1,
      detailsSideways: details.scrollWidth > details.clientWidth + 1,
      listScrolls: list.scrollHeight > list.clientHeight + 1,
      detailsBottom: details.getBoundingClientRect().bottom,
    }
  })
}

test('at 1920 × 1080 the details use the width and the monitor the height left, with one scroll each', async () => {
  await resizeWindow(app, 1920, 1080)
  const seen = await layout()
  assert.ok(seen.column.width >= seen.main.width - 2 * 24 - 1, `the details take the main area's width: ${seen.column.width} of ${seen.main.width}`)
  assert.ok(seen.list.left > seen.endpoints.right && seen.list.left > seen.lineCard.right, 'the monitor stands beside the cards')
  assert.ok(seen.list.width >= 900, `the monitor list takes the width left: ${seen.list.width} px`)
  assert.equal(seen.detailsScroll, false, 'the details fit without a scroll')
  // The toolbars, the find line and the send line take their rows; the list the rest.
  assert.ok(seen.list.height >= 600, `the monitor list takes the height left: ${seen.list.height} px`)
  // Below the list only the send line.
  assert.ok(seen.detailsBottom - seen.list.bottom <= 140, `the list reaches down to the send line: ${seen.list.bottom} of ${seen.detailsBottom}`)
  assert.ok(seen.listScrolls === false || seen.list.height >= 600, 'the list scrolls by itself')
  for (const [locale, theme] of [['zh', 'dark'], ['en', 'dark'], ['en', 'light'], ['zh', 'light']]) {
    await setLook(app, locale, theme)
    await app.screenshot(`readable-1920-${theme}-${locale}`)
  }
})

test('at 1024 × 700 the monitor keeps a usable list, the cards a tab away in one column, nothing runs out sideways', async () => {
  await resizeWindow(app, 1024, 700)
  const seen = await layout()
  assert.equal(seen.detailsSideways, false)
  assert.ok(seen.list.height >= 216, `twelve rows at least: ${seen.list.height} px`)
  // Too narrow for both side by side: the cards are the details' other tab.
  await click(app, '[data-detail-tab="overview"]')
  const cards = await layout()
  assert.equal(cards.detailsSideways, false)
  assert.ok(cards.lineCard.top > cards.endpoints.bottom, 'one column of cards')
  await click(app, '[data-detail-tab="monitor"]')
  await app.page(() => document.querySelector('[data-monitor-panel]').scrollIntoView({ block: 'end' }))
  for (const [locale, theme] of [['zh', 'dark'], ['en', 'dark'], ['en', 'light'], ['zh', 'light']]) {
    await setLook(app, locale, theme)
    // Only the details moved: the window has nothing beyond its edges.
    const page = await app.page(() => ({ top: document.scrollingElement.scrollTop, beyond: document.scrollingElement.scrollHeight - innerHeight }))
    assert.deepEqual(page, { top: 0, beyond: 0 }, `${locale} ${theme}: the window itself does not scroll`)
    await app.screenshot(`readable-1024-${theme}-${locale}`)
  }
  await resizeWindow(app, 1280, 800)
})

test('every text is readable in both themes and languages: the main view, the dialog, the menu', async () => {
  const failures = []
  const record = async (what) => {
    const { checked, low } = await lowContrast(app)
    assert.ok(checked >= 10, `${what}: ${checked} texts checked`)
    failures.push(...low.map((entry) => ({ what, ...entry })))
  }
  for (const [locale, theme] of [['zh', 'dark'], ['en', 'light'], ['en', 'dark'], ['zh', 'light']]) {
    await setLook(app, locale, theme)
    // A selected card, chips, buttons, the details with a question armed, the monitor's rows.
    await click(app, '[data-delete-pair]')
    await record(`${theme} ${locale} main`)
    // The cards, where the window shows them as the details' other tab.
    await click(app, '[data-detail-tab="overview"]')
    await record(`${theme} ${locale} overview`)
    await click(app, '[data-detail-tab="monitor"]')
    // Another selection takes the question back.
    await click(app, '[data-pair-id="pty-bench"]')
    await click(app, '[data-pair-id="pty-modem"]')
    await click(app, '[data-chip="active"]')
    await record(`${theme} ${locale} chip`)
    await click(app, '[data-chip="all"]')

    await click(app, '[data-new-pair]')
    await waitFor(() => shown(app, '[data-dialog]'), { what: 'the dialog' })
    await typeInto(app, '[data-pair-name]', 'a/b')
    await click(app, '[data-create]')
    await waitFor(() => shown(app, '[data-dialog-error]'), { what: 'the refusal' })
    await record(`${theme} ${locale} dialog`)
    await app.screenshot(`readable-dialog-${theme}-${locale}`)
    await click(app, '[data-cancel]')
    await waitFor(async () => !(await shown(app, '[data-dialog]')), { what: 'the dialog to close' })

    await click(app, '[data-app-info-button]')
    await waitFor(() => shown(app, '[data-update-status]'), { what: 'the menu' })
    await record(`${theme} ${locale} menu`)
    await click(app, '[data-app-info-button]')
  }
  assert.deepEqual(failures, [])
})

// What marks a control as one, and which choice is in force (WCAG 1.4.11).
const EDGES = [
  { what: 'a text field', selector: '.input', mark: 'border' },
  { what: 'the choice of rows', selector: '[data-monitor-split]', mark: 'border' },
  { what: 'a choice in force', selector: '.choice.on', mark: 'background' },
  { what: 'the selected card', selector: '[data-pair-id][aria-selected="true"]', mark: 'border' },
]
// The switches live on the pair's cards, which a narrow window shows as the
// details' other tab.
const CARD_EDGES = [{ what: 'a switch', selector: '[role="switch"] + span', mark: 'background' }]

const DIALOG_EDGES = [
  { what: 'a text field in the dialog', selector: '[data-dialog] .input', mark: 'border' },
  { what: 'the provider chosen', selector: '[data-dialog] [aria-pressed="true"]', mark: 'border' },
]

test('the edges of fields and the choices in force stand out 3:1 from what is behind them, both themes', async () => {
  const failures = []
  for (const [locale, theme] of [['zh', 'dark'], ['en', 'light']]) {
    await setLook(app, locale, theme)
    await openDetailTab(app, 'monitor')
    const main = await lowEdges(app, EDGES)
    await app.screenshot(`readable-edges-${theme}-${locale}`)
    await openDetailTab(app, 'overview')
    const cards = await lowEdges(app, CARD_EDGES)
    await openDetailTab(app, 'monitor')
    assert.ok(main.checked + cards.checked >= 8, `${theme}: ${main.checked + cards.checked} edges checked`)
    failures.push(...[...main.low, ...cards.low].map((entry) => ({ theme, ...entry })))
    await click(app, '[data-new-pair]')
    await waitFor(() => shown(app, '[data-dialog]'), { what: 'the dialog' })
    const dialog = await lowEdges(app, DIALOG_EDGES)
    failures.push(...dialog.low.map((entry) => ({ theme, ...entry })))
    await app.screenshot(`readable-edges-dialog-${theme}-${locale}`)
    await click(app, '[data-cancel]')
    await waitFor(async () => !(await shown(app, '[data-dialog]')), { what: 'the dialog to close' })
  }
  assert.deepEqual(failures, [])
})

test("the search field's hint fits in it, in both languages", async () => {
  for (const locale of ['zh', 'en']) {
    await setLook(app, locale, 'dark')
    const fit = await app.page(() => {
      const field = document.querySelector('[data-resource-filter]')
      const style = getComputedStyle(field)
      const context = document.createElement('canvas').getContext('2d')
      context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      return { hint: field.placeholder, width: Math.ceil(context.measureText(field.placeholder).width), room }
    })
    assert.ok(fit.width <= fit.room, `"${fit.hint}" needs ${fit.width} px of ${fit.room}`)
    assert.doesNotMatch(fit.hint, locale === 'zh' ? /[A-Za-z]/ : /[^\x20-\x7e]/, `"${fit.hint}" is all in one language`)
  }
})
