// Where the keyboard's focus is, in the real window, both languages and
// themes: it stays on a button whose label changes under it (the monitor's
// switch, the update check), every control on the way of Tab shows its ring
// whole, the information menu closes once the focus has left it, and the
// monitor's choice of rows is a styled control worked by its keys.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { startApp, waitFor } from './harness.mjs'
import { assertRing } from './layout.mjs'
import { KEY, click, focused, openDetailTab, press, setLook, shown, textOf } from './page.mjs'

let app

before(async () => {
  app = await startApp({ name: 'focus' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
  for (const name of ['bench', 'modem'])
    await app.invoke('vsp_create_pair', { command: { provider: 'pty', name, port_a: null, port_b: null } })
  await waitFor(() => shown(app, '[data-pair-id="pty-modem"]'), { what: 'the cards' })
  await click(app, '[data-pair-id="pty-modem"]')
  await waitFor(() => shown(app, '[data-detail="pty-modem"]'), { what: 'the details' })
})
after(async () => {
  await app?.quit()
})

const LOOKS = [
  ['zh', 'dark'],
  ['en', 'light'],
]


// From nowhere, Tab until the wanted control has the focus.
async function tabTo(wanted, most = 80) {
  await app.page(() => document.activeElement?.blur())
  for (let count = 1; count <= most; count++) {
    await press(app, KEY.tab)
    if ((await focused(app)) === wanted) return
  }
  throw new Error(`${wanted} never took the focus; ${await focused(app)} has it`)
}

test('the focus stays on the monitor switch as it starts and stops monitoring, from the keyboard', async () => {
  for (const [locale, theme] of LOOKS) {
    await setLook(app, locale, theme)
    await openDetailTab(app, 'monitor')
    const label = () => textOf(app, '[data-monitor-switch]')
    const wanted = locale === 'zh' ? ['停止监视', '重新开始（清空列表）'] : ['Stop monitoring', 'Start again (clears the list)']
    await tabTo('[data-monitor-switch]')
    for (const [key, text] of [
      [KEY.enter, wanted[0]],
      [KEY.enter, wanted[1]],
      [' ', wanted[0]],
      [' ', wanted[1]],
    ]) {
      await press(app, key)
      await waitFor(async () => (await label()) === text, { what: `the switch to read ${text}` })
      assert.equal(await focused(app), '[data-monitor-switch]', `after ${text} the switch keeps the focus`)
      await assertRing(app, `${locale} ${theme} ${text}`)
    }
    await app.screenshot(`focus-monitor-switch-${theme}-${locale}`)
  }
})

test('the focus stays in the update panel after "Check for updates", on the button that answers', async () => {
  // A check ends one way or another: offline it fails at once.
  const settled = () => app.page(() => document.querySelector('[data-update-status]')?.dataset.updateStatus !== 'checking')
  await app.page(() => {
    window.__e2eChecks = 0
    const warn = console.warn
    console.warn = (...args) => {
      if (String(args[0]).startsWith('[update]')) window.__e2eChecks++
      warn.apply(console, args)
    }
  })
  const checksDone = () => app.page(() => window.__e2eChecks + Number(localStorage.getItem('movri-update-movri-vsp-last-check') ?? 0))
  for (const [locale, theme] of LOOKS) {
    await setLook(app, locale, theme)
    await tabTo('[data-app-info-button]')
    await press(app, KEY.enter)
    await waitFor(() => shown(app, '[data-update-status]'), { what: 'the menu' })
    await waitFor(settled, { what: 'the check on opening to end' })
    await press(app, KEY.tab)
    assert.match(await focused(app), /^\[data-update-action="(check|retry)"\]$/)
    for (const key of [KEY.enter, ' ']) {
      const before = await checksDone()
      await press(app, key)
      await waitFor(async () => (await settled()) && (await checksDone()) !== before, { what: 'the check to end' })
      assert.match(await focused(app), /^\[data-update-action="[a-z]+"\]$/, 'a button of the panel has the focus')
      await assertRing(app, `${locale} ${theme} update`)
    }
    await app.screenshot(`focus-update-check-${theme}-${locale}`)
    await press(app, KEY.escape)
    await waitFor(async () => !(await shown(app, '[data-update-status]')), { what: 'the menu to close' })
  }
})

test('the information menu closes when the focus leaves it, either way', async () => {
  for (const [key, from] of [
    [KEY.tab, null],
    [[KEY.shift, KEY.tab], '[data-app-info-button]'],
  ]) {
    await tabTo('[data-app-info-button]')
    await press(app, KEY.enter)
    await waitFor(() => shown(app, '[data-update-status]'), { what: 'the menu' })
    if (from === null) {
      // Tab through the menu and on: the menu goes when the focus is past it.
      for (let count = 0; count < 10 && (await app.page(() => !!document.activeElement.closest('[data-app-info]'))); count++)
        await press(app, KEY.tab)
    } else {
      await press(app, key)
    }
    assert.equal(await app.page(() => !!document.activeElement.closest('[data-app-info]')), false, 'the focus left the menu')
    await waitFor(async () => !(await shown(app, '[data-app-info] .panel')), { what: 'the menu to close' })
  }
  // A click inside the open menu leaves it open.
  await click(app, '[data-app-info-button]')
  await waitFor(() => shown(app, '[data-app-info] .panel'), { what: 'the menu' })
  await click(app, '[data-app-info] .panel .product')
  assert.equal(await shown(app, '[data-app-info] .panel'), true)
  await click(app, '[data-app-info-button]')
})

test("every control's focus ring is whole, all the way round with Tab", async () => {
  // With the monitor on, its toolbars, find and send lines are on the way too.
  await openDetailTab(app, 'monitor')
  if (!(await shown(app, '[data-monitor-on]'))) await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-find]'), { what: 'the monitor on' })
  for (const [locale, theme] of LOOKS) {
    await setLook(app, locale, theme)
    const seen = new Set()
    await app.page(() => document.activeElement?.blur())
    for (let count = 0; count < 120; count++) {
      await press(app, KEY.tab)
      const ring = await assertRing(app, `${locale} ${theme}`)
      if (seen.has(ring.name)) break
      seen.add(ring.name)
    }
    for (const control of ['[data-new-pair]', '[data-chip="active"]', '[data-monitor-switch]', '[data-monitor-find]'])
      assert.ok(seen.has(control), `${control} was on the way of Tab: ${[...seen].join(' ')}`)
    await tabTo('[data-chip="active"]')
    await app.screenshot(`focus-chip-${theme}-${locale}`)

    // The new-pair dialog keeps Tab inside: round it once.
    await tabTo('[data-new-pair]')
    await press(app, KEY.enter)
    await waitFor(() => shown(app, '[data-dialog]'), { what: 'the dialog' })
    for (let count = 0; count < 8; count++) {
      await assertRing(app, `${locale} ${theme} dialog`)
      await press(app, KEY.tab)
    }
    await press(app, KEY.escape)
    await waitFor(async () => !(await shown(app, '[data-dialog]')), { what: 'the dialog to close' })
  }
})

test('the choice of rows is a styled control beside its neighbours, worked by its keys', async () => {
  await setLook(app, 'en', 'dark')
  await openDetailTab(app, 'monitor')
  const split = () => textOf(app, '[data-monitor-split]')
  const open = () => shown(app, '[data-choice-options]')
  const sizes = await app.page(() => {
    const rect = (element) => Math.round(element.getBoundingClientRect().height)
    const choice = document.querySelector('[data-monitor-split]')
    const group = document.querySelector('[data-monitor-direction="both"]').parentElement
    return {
      tag: choice.tagName,
      heights: [rect(choice), rect(group)],
      backgrounds: [getComputedStyle(choice).backgroundColor, getComputedStyle(group).backgroundColor],
    }
  })
  assert.equal(sizes.tag, 'BUTTON', 'no native combo box')
  assert.ok(Math.abs(sizes.heights[0] - sizes.heights[1]) <= 1, `as tall as the choices beside it: ${sizes.heights}`)
  assert.equal(sizes.backgrounds[0], sizes.backgrounds[1], 'drawn like the choices beside it')

  await tabTo('[data-monitor-split]')
  assert.equal(await split(), '16 bytes a row')
  for (const [keys, text, shownAfter] of [
    [[KEY.enter], '16 bytes a row', true],
    [[KEY.down, KEY.down], '16 bytes a row', true],
    [[KEY.enter], 'New row after CR', false],
    [[' ', KEY.up, KEY.escape], 'New row after CR', false],
    [[KEY.down, KEY.end], 'New row after CR', true],
    [[' '], 'New row after a silence', false],
    [[KEY.enter, KEY.home, KEY.enter], '16 bytes a row', false],
  ]) {
    await press(app, ...keys)
    await waitFor(async () => (await open()) === shownAfter && (await split()) === text, {
      what: `${keys.length} keys to leave "${text}", the list ${shownAfter ? 'open' : 'closed'}`,
    })
    if (!shownAfter) assert.equal(await focused(app), '[data-monitor-split]', 'the focus back on the choice')
    if (shownAfter && keys.includes(KEY.end)) await app.screenshot('focus-split-open-dark-en')
  }
  await assertRing(app, 'the choice of rows')
})
