// Each side's line settings in the real window: pyserial programs on both
// links of a pair set their baud rates, stop bits and flow control; the card
// and the details show where the sides disagree, in both languages and both
// themes, without any text running out of its box; pacing is switched from
// the details and the core reports it.
import assert from 'node:assert/strict'
import path from 'node:path'
import { isDeepStrictEqual } from 'node:util'
import { after, before, test } from 'node:test'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { click, shown, typeInto } from './page.mjs'
import { openSerial } from './serial-program.mjs'

const ID = 'pty-line'

let app
let links
const ports = []

before(async () => {
  const home = await makeHome()
  links = path.join(home, '.movri', 'vsp')
  app = await startApp({ name: 'line-settings', home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  for (const port of ports) await port.close()
  await app?.quit()
})

async function open(side, settings) {
  const port = await openSerial(path.join(links, `line-${side}`), settings)
  ports.push(port)
  return port
}

// What the window shows of the pair's settings: the card's mark, the
// details' mismatch lines and the baud row.
function shownSettings() {
  return app.page((id) => {
    const text = (element) => element?.textContent.replace(/\s+/g, ' ').trim() ?? null
    const baud = document.querySelector('[data-line-row="baud"]')
    return {
      card: [...document.querySelectorAll(`[data-pair-id="${id}"] [data-card-mismatch-text]`)].map(text),
      details: [...document.querySelectorAll('[data-mismatch-text]')].map(text),
      baud: baud && [text(baud.querySelector('[data-side="a"]')), text(baud.querySelector('[data-side="b"]'))],
      dataBits: text(document.querySelector('[data-line-row="data_bits"] [data-side="b"]')),
    }
  }, ID)
}

async function waitForSettings(expected) {
  let last
  await waitFor(
    async () => {
      last = await shownSettings()
      return isDeepStrictEqual(last, expected)
    },
    { what: `the settings to read ${JSON.stringify(expected)}` },
  ).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`)
  })
}

test('pyserial at 9600 on A and 115200 on B: the card and the details show it; B at 9600 clears it', async () => {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await typeInto(app, '[data-pair-name]', 'line')
  await click(app, '[data-create]')
  await waitFor(() => shown(app, `[data-detail="${ID}"]`), { what: 'the new pair in the details' })

  await open('a', { baudrate: 9600 })
  const b = await open('b', { baudrate: 115200 })
  await waitForSettings({
    card: ['A 9600 ≠ B 115200'],
    details: ['A 9600 ≠ B 115200'],
    baud: ['9600', '115200'],
    dataBits: '未报告',
  })
  await app.screenshot('line-mismatch')

  await b.set({ baudrate: 9600 })
  await waitForSettings({ card: [], details: [], baud: ['9600', '9600'], dataBits: '未报告' })
  await app.screenshot('line-agreeing')
})

test('the pacing switch turns pacing on and off in the core', async () => {
  const pacing = async () => (await app.invoke('vsp_serial_state')).find((state) => state.id === ID).pacing
  const checked = () => app.page(() => document.querySelector('[data-pacing] input').checked)
  await app.page(() => document.querySelector('[data-pacing]').scrollIntoView({ block: 'center' }))
  for (const on of [true, false]) {
    await click(app, '[data-pacing]')
    await waitFor(async () => (await checked()) === on && (await pacing()) === on, {
      what: `pacing ${on ? 'on' : 'off'} in the switch and the core`,
    })
    if (on) await app.screenshot('line-pacing-on')
  }
})

// The boxes of the pair's card and of the line-settings card that a text
// runs out of. (Paths are cut with an ellipsis by design, so the rest of the
// details is not asked.)
function overflowing() {
  return app.page((id) => {
    const card = document.querySelector(`[data-pair-id="${id}"]`)
    const boxes = [card, ...card.querySelectorAll('*'), ...document.querySelectorAll('[data-line-card], [data-line-card] *')]
    const found = []
    for (const box of boxes) {
      if (box.closest('[data-path]')) continue // cut at the front by design
      if (box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX !== 'visible') found.push(box.outerHTML.slice(0, 80))
    }
    const inside = (inner, outer) => {
      const a = inner.getBoundingClientRect()
      const b = outer.getBoundingClientRect()
      return a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5
    }
    const mark = card.querySelector('[data-card-mismatch]')
    if (!inside(mark, card)) found.push('the mark leaves its card')
    const lineCard = document.querySelector('[data-line-card]')
    for (const text of document.querySelectorAll('[data-line-card] [data-mismatch-text], [data-line-card] [role="cell"]')) {
      if (!inside(text, lineCard)) found.push(`${text.textContent} leaves the line card`)
    }
    const detail = document.querySelector('[data-detail]').parentElement
    if (detail.scrollWidth > detail.clientWidth + 1) found.push('the details scroll sideways')
    return found
  }, ID)
}

test('several differences stay inside the card and the details in both languages and themes', async () => {
  await ports.at(-1).set({ baudrate: 115200, stopbits: 2, rtscts: true, xonxoff: true })
  const looks = [
    ['zh', 'dark', ['A 9600 ≠ B 115200', '停止位 A 1 ≠ B 2', '流控 A 无 ≠ B RTS/CTS + XON/XOFF']],
    ['en', 'dark', ['A 9600 ≠ B 115200', 'Stop bits A 1 ≠ B 2', 'Flow control A none ≠ B RTS/CTS + XON/XOFF']],
    ['en', 'light', ['A 9600 ≠ B 115200', 'Stop bits A 1 ≠ B 2', 'Flow control A none ≠ B RTS/CTS + XON/XOFF']],
    ['zh', 'light', ['A 9600 ≠ B 115200', '停止位 A 1 ≠ B 2', '流控 A 无 ≠ B RTS/CTS + XON/XOFF']],
  ]
  for (const [locale, theme, texts] of looks) {
    const now = await app.page(() => [document.documentElement.lang, document.documentElement.className])
    if ((now[0] === 'en') !== (locale === 'en')) await click(app, '[data-locale-toggle]')
    if (!now[1].includes(theme)) await click(app, '[data-theme-toggle]')
    await waitForSettings({
      card: texts,
      details: texts,
      baud: ['9600', '115200'],
      dataBits: locale === 'en' ? 'not reported' : '未报告',
    })
    assert.deepEqual(await overflowing(), [], `${locale} ${theme}: nothing runs out of its box`)
    await app.screenshot(`line-differences-${locale}-${theme}`)
  }
})
