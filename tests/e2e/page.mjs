// What a person does in the window and what they see there, for an App of
// harness.mjs: real clicks and keys through WebDriver, and questions to the
// page about what it shows.
//
//   await click(app, '[data-new-pair]')
//   await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the dialog' })
//   await typeInto(app, '[data-pair-name]', `modem${KEY.enter}`)

// The key under which WebDriver hands back an element reference.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// WebDriver's codes for the keys the tests press.
export const KEY = {
  enter: '\uE007',
  escape: '\uE00C',
  control: '\uE009',
  shift: '\uE008',
  up: '\uE013',
  down: '\uE015',
  release: '\uE000',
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

// Whether anything in the page matches.
export function shown(app, selector) {
  return app.page((s) => document.querySelector(s) !== null, selector)
}

// The element's text with its runs of white space made one blank; null when
// nothing matches.
export function textOf(app, selector) {
  return app.page((s) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? null, selector)
}
