// What a person does in the window and what they see there, for an App of
// harness.mjs: real clicks and keys through WebDriver, and questions to the
// page about what it shows.
//
//   await click(app, '[data-new-pair]')
//   await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the dialog' })
//   await typeInto(app, '[data-pair-name]', `modem${KEY.enter}`)

import { waitFor } from './harness.mjs'

// The key under which WebDriver hands back an element reference.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// WebDriver's codes for the keys the tests press.
export const KEY = {
  enter: '\uE007',
  escape: '\uE00C',
  control: '\uE009',
  release: '\uE000',
  tab: '\uE004',
  shift: '\uE008',
  up: '\uE013',
  down: '\uE015',
  home: '\uE011',
  end: '\uE010',
  delete: '\uE017',
}

// The first element that matches, as a WebDriver element reference.
export async function find(app, selector) {
  const found = await app.client.findElement('css selector', selector)
  if (!found?.[ELEMENT]) throw new Error(`nothing on screen matches ${selector}`)
  return found[ELEMENT]
}

export async function click(app, selector) {
  await app.client.elementClick(await find(app, selector))
}

export async function typeInto(app, selector, keys) {
  await app.client.elementSendKeys(await find(app, selector), keys)
}

// Empties a field, then types the text into it.
export async function retype(app, selector, text) {
  const field = await find(app, selector)
  await app.client.elementClear(field)
  await app.client.elementSendKeys(field, text)
}

// Where the window is too narrow for the cards and the monitor side by side,
// the details show them as two tabs, "overview" and "monitor": opens the one
// named, and does nothing where the tabs are not shown.
export async function openDetailTab(app, name) {
  const tabbed = await app.page((wanted) => {
    const tab = document.querySelector(`[data-detail-tab="${wanted}"]`)
    return !!tab && tab.getBoundingClientRect().height > 0 && tab.getAttribute('aria-selected') !== 'true'
  }, name)
  if (tabbed) await click(app, `[data-detail-tab="${name}"]`)
}

// Switches the page to a language ('zh' or 'en') and a theme ('dark' or
// 'light') with its own buttons, and waits until both are in force.
export async function setLook(app, locale, theme) {
  const now = await app.page(() => [document.documentElement.lang === 'en' ? 'en' : 'zh', document.documentElement.className])
  if (now[0] !== locale) await click(app, '[data-locale-toggle]')
  if (now[1] !== theme) await click(app, '[data-theme-toggle]')
  await waitFor(
    () => app.page((l, t) => document.documentElement.lang.startsWith(l) && document.documentElement.className === t, locale, theme),
    { what: `${locale} ${theme}` },
  )
}

// Gives the window a size and waits until the page has it.
export async function resizeWindow(app, width, height) {
  await app.client.setWindowRect(null, null, width, height)
  await waitFor(() => app.page((w, h) => innerWidth === w && innerHeight === h, width, height), { what: `${width} × ${height}` })
}

// Whether anything in the page matches.
export function shown(app, selector) {
  return app.page((s) => document.querySelector(s) !== null, selector)
}

// The element's text with its runs of white space made one blank; null when
// nothing matches.
export function textOf(app, selector) {
  return app.page((s) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? null, selector)
}

// Presses keys one after another wherever the focus is, as a keyboard does;
// an array holds keys pressed together (the first ones held down).
export async function press(app, ...keys) {
  const actions = []
  for (const key of keys) {
    const chord = Array.isArray(key) ? key : [key]
    for (const value of chord) actions.push({ type: 'keyDown', value })
    for (const value of [...chord].reverse()) actions.push({ type: 'keyUp', value })
  }
  await app.client.performActions([{ type: 'key', id: 'keyboard', actions }])
  await app.client.releaseActions()
}

// The pointer goes to the middle of the element and presses twice, `pause`
// milliseconds apart, without moving.
export async function doubleClick(app, selector, pause = 250) {
  const origin = { [ELEMENT]: await find(app, selector) }
  const click = [
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]
  await app.client.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin, x: 0, y: 0, duration: 0 }, ...click, { type: 'pause', duration: pause }, ...click],
    },
  ])
  await app.client.releaseActions()
}

// What has the focus: its data attributes that name it (data-v-* aside), or its tag.
export function focused(app) {
  return app.page(() => {
    const element = document.activeElement
    if (!element || element === document.body) return 'body'
    const named = [...element.attributes].filter((a) => a.name.startsWith('data-') && !a.name.startsWith('data-v-'))
    return named.length ? named.map((a) => (a.value ? `[${a.name}="${a.value}"]` : `[${a.name}]`)).join('') : element.tagName.toLowerCase()
  })
}

// Presses Tab until the control the selector names has the focus; most:
// how many presses at the most (a whole round of a busy window's controls).
export async function tabTo(app, wanted, most = 200) {
  const focusOn = () => app.page((s) => document.activeElement?.matches(s) === true, wanted)
  for (let count = 0; count < most; count++) {
    if (await focusOn()) return
    await press(app, KEY.tab)
  }
  throw new Error(`${wanted} never took the focus; ${await focused(app)} has it`)
}

// A PTY pair made as a person makes one: the new-pair dialog opened, its
// name typed and Enter; answers its record once its details are shown.
export async function newPairFromDialog(app, name) {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await press(app, ...name, KEY.enter)
  await waitFor(() => shown(app, `[data-detail="pty-${name}"]`), { what: 'the new pair in the details' })
  return (await app.invoke('vsp_list_pairs')).find((candidate) => candidate.id === `pty-${name}`)
}

// PTY pairs made through the window's bridge, as the interface asks for
// them, a few requests in flight at a time (a null name: the core's choice).
export function createPairs(app, names) {
  return app.page(async (list) => {
    const queue = [...list]
    const create = (name) =>
      window.__MOVRI_VSP__.invoke('vsp_create_pair', { command: { provider: 'pty', name, port_a: null, port_b: null } })
    const worker = async () => {
      while (queue.length) await create(queue.shift())
    }
    await Promise.all([worker(), worker(), worker(), worker()])
    return true
  }, names)
}
