// The interface in the real window, used as a person would: real clicks and
// keys through WebKitWebDriver, a real serial program (socat) on the links,
// the system clipboard, and restarts over the same home folder.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import crypto from 'node:crypto'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { KEY, click, doubleClick, focused, press, shown, typeInto } from './page.mjs'

let home
let app
let links

before(async () => {
  home = await makeHome()
  links = path.join(home, '.movri', 'vsp')
  app = await startApp({ name: 'interface', home })
})
after(async () => {
  await app?.quit()
})

// The element's texts, one blank between neighbouring pieces.
function textOf(selector) {
  return app.page((s) => {
    const element = document.querySelector(s)
    if (!element) return null
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT)
    const pieces = []
    while (walker.nextNode()) pieces.push(walker.currentNode.textContent.replace(/\s+/g, ' ').trim())
    return pieces.filter(Boolean).join(' ')
  }, selector)
}

function waitForText(selector, expected) {
  return waitFor(async () => (await textOf(selector)) === expected, {
    what: `${selector} to read ${JSON.stringify(expected)}`,
  })
}

function cardIds() {
  return app.page(() => [...document.querySelectorAll('[data-pair-id]')].map((card) => card.dataset.pairId))
}

function storage() {
  return app.page(() => ({
    lang: document.documentElement.lang,
    theme: document.documentElement.className,
    locale: localStorage.getItem('movri-vsp-locale'),
    storedTheme: localStorage.getItem('movri-vsp-theme'),
    notes: JSON.parse(localStorage.getItem('vsp-notes') ?? 'null'),
  }))
}

async function restart(name) {
  assert.equal(await app.closeFromPage(), 0)
  await app.quit()
  app = await startApp({ name, home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
}

async function createFromDialog(name) {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  if (name) await typeInto(app, '[data-pair-name]', name)
  await click(app, '[data-create]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
}

// Deleting a pair from its card after the core has already dropped it: the
// core refuses, and the refusal shows in the error toast.
async function showRefusalToast(name) {
  for (let attempt = 0; ; attempt++) {
    await createFromDialog(name)
    const clicked = await app.page(async (id) => {
      const trash = document.querySelector(`[data-pair-id="${id}"] [data-card-delete]`)
      await window.__MOVRI_VSP__.invoke('vsp_remove_pair', { id })
      // A statistics tick may have taken the card away in between.
      if (!trash.isConnected) return false
      // A mouse click: the pointer moved onto the trash, then one press (a
      // click from the keyboard would only select the card).
      const { x, y } = trash.getBoundingClientRect()
      trash.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: x + 1, clientY: y + 1 }))
      trash.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
      return true
    }, `pty-${name}`)
    if (clicked || attempt === 3) break
  }
  await waitFor(async () => (await textOf('[data-toast]'))?.endsWith(`pty-${name}`), { what: 'the error toast' })
  // The refused pair stays selected though gone; show a real one behind the toast.
  await click(app, '[data-pair-id="pty-vsp0"]')
  await sleep(300) // the toast's fade-in
  return textOf('[data-toast]')
}

// socat, a serial program in its own right, opens the link in raw mode.
function serialReader(link) {
  const reader = spawn('socat', ['-u', `${link},raw,echo=0`, 'STDOUT'])
  const chunks = []
  reader.stdout.on('data', (chunk) => chunks.push(chunk))
  return { process: reader, received: () => Buffer.concat(chunks) }
}

function serialWriter(link) {
  return spawn('socat', ['-u', 'STDIN', `${link},raw,echo=0`], { stdio: ['pipe', 'ignore', 'inherit'] })
}

test('starts in Chinese and dark with empty storage, with no context menu', async () => {
  assert.deepEqual(await storage(), { lang: 'zh-CN', theme: 'dark', locale: 'zh', storedTheme: null, notes: null })
  assert.equal(await textOf('[data-pairs-chip]'), '0 端口对')
  assert.equal(await textOf('[data-empty-state]'), '暂无端口对，点击"新建端口对"创建')
  assert.equal(await textOf('[data-statusbar]'), 'PTY 可用 | 端口对随本窗口关闭 关闭后保留 | 0 对')
  const cancelled = await app.page(() => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 })
    document.querySelector('[data-pair-list]').dispatchEvent(event)
    return event.defaultPrevented
  })
  assert.equal(cancelled, true)
})

test('a pair created from the dialog without a name is selected with its two links', async () => {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  assert.equal(await textOf('[data-provider="pty"]'), 'PTY Unix 伪终端对（Linux / macOS）')
  assert.equal(await app.page(() => document.querySelector('[data-provider="pty"]').getAttribute('aria-pressed')), 'true')
  assert.equal(await shown(app, '[data-port-fields]'), false)
  await app.screenshot('ui-dialog-dark-zh')
  assert.equal(await app.page(() => document.querySelector('[data-dialog-close]').getAttribute('aria-label')), '关闭对话框')
  await click(app, '[data-create]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })

  const a = path.join(links, 'vsp0-a')
  const b = path.join(links, 'vsp0-b')
  await waitFor(() => shown(app, '[data-detail="pty-vsp0"]'), { what: 'the details of the new pair' })
  assert.deepEqual(await cardIds(), ['pty-vsp0'])
  assert.equal(await app.page(() => document.querySelector('[data-pair-id="pty-vsp0"]').getAttribute('aria-selected')), 'true')
  // A path too long for its row leaves out whole folders at its start, "…/"
  // in their place.
  for (const [side, link, label] of [['a', a, '端口 A'], ['b', b, '端口 B']]) {
    // One look at the page: the path may be fitted again between two.
    const { whole, text, endpoint } = await app.page((s) => {
      const endpoint = document.querySelector(`[data-endpoint="${s}"]`)
      const shown = endpoint.querySelector('[data-path]')
      const walker = document.createTreeWalker(endpoint, NodeFilter.SHOW_TEXT)
      const pieces = []
      while (walker.nextNode()) pieces.push(walker.currentNode.textContent.replace(/\s+/g, ' ').trim())
      return { whole: shown.dataset.wholePath, text: shown.textContent, endpoint: pieces.filter(Boolean).join(' ') }
    }, side)
    assert.equal(whole, link)
    assert.ok(text === link || (text.startsWith('…/') && link.endsWith(text.slice(1)) && text.endsWith(path.basename(link))), text)
    assert.equal(endpoint, `${label} ${text} 点击复制`)
  }
  for (const link of [a, b]) assert.ok(fs.lstatSync(link).isSymbolicLink(), link)
  assert.equal(await textOf('[data-pairs-chip]'), '1 端口对')
})

test('bytes written at link A by a serial program arrive at link B, and the counters flow', async () => {
  const sent = crypto.randomBytes(3000)
  const reader = serialReader(path.join(links, 'vsp0-b'))
  const writer = serialWriter(path.join(links, 'vsp0-a'))
  const counts = new Set()
  try {
    await sleep(300) // both ends open before the first byte
    // Ten bursts over three seconds: the pair keeps flowing while they last.
    for (let at = 0; at < sent.length; at += 300) {
      writer.stdin.write(sent.subarray(at, at + 300))
      counts.add(await textOf('[data-count="a-to-b"]'))
      await sleep(300)
    }
    writer.stdin.end()
    await waitFor(() => reader.received().length >= sent.length, { what: 'all bytes at link B' })
    assert.deepEqual(reader.received(), sent)
    await waitFor(() => shown(app, '[data-flowing]'), { what: 'the flowing badge' })
    assert.equal(await textOf('[data-flowing]'), '数据流动')
    await app.screenshot('ui-traffic-flowing-dark-zh')
  } finally {
    reader.process.kill()
    writer.kill()
  }
  await waitForText('[data-count="a-to-b"]', '2.9 KB')
  assert.ok(counts.size >= 2, `the A → B counter grew while bytes flowed: ${[...counts]}`)
  assert.equal(await textOf('[data-count="b-to-a"]'), '0 B')
  // Traffic has stopped: the badge fades within 2.5 s of the last growth.
  await waitFor(async () => !(await shown(app, '[data-flowing]')), { timeout: 4000, what: 'the badge to fade' })
})

test('a click on an endpoint copies its path to the system clipboard', async () => {
  await click(app, '[data-endpoint="a"]')
  await waitFor(async () => (await textOf('[data-endpoint="a"]'))?.endsWith('已复制 ✓'), { what: 'the copied mark' })
  // Pasting into the filter field reads the clipboard as any program would.
  await typeInto(app, '[data-resource-filter]', `${KEY.control}v${KEY.release}`)
  const pasted = await app.page(() => document.querySelector('[data-resource-filter]').value)
  assert.equal(pasted, path.join(links, 'vsp0-a'))
  await typeInto(app, '[data-resource-filter]', KEY.escape)
  assert.equal(await app.page(() => document.querySelector('[data-resource-filter]').value), '')
  await waitFor(async () => !(await textOf('[data-endpoint="a"]'))?.endsWith('已复制 ✓'), { what: 'the mark to end' })
})

test('a note is kept across a restart for a new pair of the same name', async () => {
  await typeInto(app, '[data-note]', `  PLC 调试台 ${KEY.enter}`)
  await waitFor(async () => (await storage()).notes?.['pty-vsp0'] === 'PLC 调试台', { what: 'the saved note' })
  assert.equal(await app.page(() => document.activeElement?.matches('[data-note]')), false)
  assert.match(await textOf('[data-pair-id="pty-vsp0"]'), /PLC 调试台/)

  await restart('interface-note')
  assert.deepEqual(await cardIds(), [])
  await createFromDialog('vsp0')
  await waitFor(() => shown(app, '[data-detail="pty-vsp0"]'), { what: 'the details of vsp0' })
  assert.equal(await app.page(() => document.querySelector('[data-note]').value), 'PLC 调试台')
})

test('two pairs and a refusal, as the dark Chinese interface shows them', async () => {
  await createFromDialog('modem')
  await click(app, '[data-pair-id="pty-vsp0"]')
  await waitFor(() => shown(app, '[data-detail="pty-vsp0"]'), { what: 'vsp0 selected' })
  assert.equal(await textOf('[data-pairs-chip]'), '2 端口对')
  await app.screenshot('ui-main-dark-zh')
  assert.equal(await showRefusalToast('gone'), '端口对不存在: pty-gone')
  await app.screenshot('ui-toast-dark-zh')
  await waitFor(async () => !(await shown(app, '[data-toast]')), { timeout: 12_000, what: 'the toast to go' })
})

test('English and the light theme are kept across a restart', async () => {
  await click(app, '[data-locale-toggle]')
  await click(app, '[data-theme-toggle]')
  assert.equal(await textOf('[data-pairs-chip]'), '2 pairs')
  await restart('interface-english')
  assert.deepEqual(await storage(), {
    lang: 'en',
    theme: 'light',
    locale: 'en',
    storedTheme: 'light',
    notes: { 'pty-vsp0': 'PLC 调试台' },
  })
  assert.equal(await textOf('[data-locale-toggle]'), '中')
  assert.equal(await textOf('[data-empty-state]'), 'No pairs. Click "New Pair" to create one')
})

test('the light English interface: two pairs, the dialog and a refusal', async () => {
  await createFromDialog('vsp0')
  await createFromDialog('modem')
  await click(app, '[data-pair-id="pty-vsp0"]')
  await waitFor(() => shown(app, '[data-detail="pty-vsp0"]'), { what: 'vsp0 selected' })
  await app.screenshot('ui-main-light-en')
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await app.screenshot('ui-dialog-light-en')
  await click(app, '[data-cancel]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
  // The core says it in Chinese; the English interface shows it in English.
  assert.equal(await showRefusalToast('gone'), 'No such pair: pty-gone')
  await app.screenshot('ui-toast-light-en')
})

test('the filter finds pairs by text and chip, by keyboard too', async () => {
  // The pair the toast test removed leaves the list with the next tick.
  await waitFor(async () => !(await cardIds()).includes('pty-gone'), { what: 'the removed pair gone from the list' })
  await typeInto(app, '[data-resource-filter]', 'MODEM')
  assert.deepEqual(await cardIds(), ['pty-modem'])
  await typeInto(app, '[data-resource-filter]', KEY.escape)
  assert.deepEqual((await cardIds()).sort(), ['pty-modem', 'pty-vsp0'])

  await typeInto(app, '[data-resource-filter]', 'plc')
  assert.deepEqual(await cardIds(), ['pty-vsp0'])
  await click(app, '[data-chip="inactive"]')
  assert.deepEqual(await cardIds(), [])
  assert.equal(await textOf('[data-empty-state]'), 'No matching pairs')
  await click(app, '[data-chip="all"]')
  await typeInto(app, '[data-resource-filter]', KEY.escape)

  await click(app, '[data-statusbar]')
  await app.client.performActions([
    {
      type: 'key',
      id: 'keyboard',
      actions: [
        { type: 'keyDown', value: KEY.control },
        { type: 'keyDown', value: 'f' },
        { type: 'keyUp', value: 'f' },
        { type: 'keyUp', value: KEY.control },
      ],
    },
  ])
  await app.client.releaseActions()
  assert.equal(await app.page(() => document.activeElement?.matches('[data-resource-filter]')), true)
})

test('deleting from the details takes two clicks and removes the links', async () => {
  const a = path.join(links, 'vsp0-a')
  const b = path.join(links, 'vsp0-b')
  await click(app, '[data-pair-id="pty-vsp0"]')
  await click(app, '[data-delete-pair]')
  assert.equal(await textOf('[data-delete-pair]'), 'Confirm delete?')
  assert.ok(fs.lstatSync(a).isSymbolicLink())
  await click(app, '[data-delete-pair]')
  await waitFor(async () => (await cardIds()).join() === 'pty-modem', { what: 'the card to go' })
  assert.match(await textOf('.detail'), /^No pair selected/)
  for (const link of [a, b]) assert.throws(() => fs.lstatSync(link), { code: 'ENOENT' }, link)
  assert.equal((await storage()).notes?.['pty-vsp0'], undefined)
})

function createPairs(names) {
  return app.page(async (list) => {
    for (const name of list)
      await window.__MOVRI_VSP__.invoke('vsp_create_pair', { command: { provider: 'pty', name, port_a: null, port_b: null } })
    return true
  }, names)
}

test('a double-click on a trash deletes one pair, and a click deletes at once', async () => {
  await createPairs(['bulk1', 'bulk2', 'bulk3', 'bulk4'])
  await waitFor(async () => (await cardIds()).length === 5, { what: 'five cards' })
  assert.deepEqual(await cardIds(), ['pty-bulk1', 'pty-bulk2', 'pty-bulk3', 'pty-bulk4', 'pty-modem'])
  // The first click deletes bulk1; bulk2's trash slides under the resting
  // pointer, and the second click must not delete it.
  const spot = await app.page(() => {
    const box = document.querySelector('[data-pair-id="pty-bulk1"] [data-card-delete]').getBoundingClientRect()
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) }
  })
  await doubleClick(app, '[data-pair-id="pty-bulk1"] [data-card-delete]', 300)
  await sleep(1000)
  assert.deepEqual(await cardIds(), ['pty-bulk2', 'pty-bulk3', 'pty-bulk4', 'pty-modem'])
  // Long after the list moved, a click on the trash at the same spot is meant.
  await app.client.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: 'viewport', ...spot, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    },
  ])
  await app.client.releaseActions()
  await waitFor(async () => (await cardIds()).join() === 'pty-bulk3,pty-bulk4,pty-modem', { what: 'bulk2 to go at one click' })
  assert.deepEqual(
    (await app.invoke('vsp_list_pairs')).map((pair) => pair.id).sort(),
    ['pty-bulk3', 'pty-bulk4', 'pty-modem'],
  )
})

// Whether what has the focus shows a ring: an outline at least 2 px wide.
function ringShown() {
  return app.page(() => {
    const style = getComputedStyle(document.activeElement)
    return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2
  })
}

async function pressUntil(key, wanted, most = 12) {
  for (let count = 1; count <= most; count++) {
    await press(app, key)
    if ((await focused(app)) === wanted) return count
  }
  throw new Error(`${wanted} never took the focus; ${await focused(app)} has it`)
}

test('with the keyboard alone: create a pair in the dialog, choose pairs, delete one, close the menu', async () => {
  await app.page(() => document.activeElement?.blur())
  await pressUntil(KEY.tab, '[data-new-pair]')
  assert.ok(await ringShown(), 'the button shows the focus')

  // The dialog takes the focus, creates on Enter and gives the focus back.
  await press(app, KEY.enter)
  await waitFor(async () => (await focused(app)) === '[data-pair-name][data-autofocus]', { what: 'the name field to take the focus' })
  assert.ok(await ringShown(), 'the field shows the focus')
  await press(app, 'k', 'b', 'd', KEY.enter)
  await waitFor(() => shown(app, '[data-detail="pty-kbd"]'), { what: 'the new pair in the details' })
  await waitFor(async () => !(await shown(app, '[data-dialog]')), { what: 'the dialog to close' })
  assert.equal(await focused(app), '[data-new-pair]')
  assert.equal(await app.page(() => document.querySelector('[data-pair-id="pty-kbd"]').getAttribute('aria-selected')), 'true')

  // Tab stays inside the dialog, both ways round; Escape closes it.
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-dialog]'), { what: 'the dialog' })
  const inside = () => app.page(() => document.querySelector('[data-dialog]').contains(document.activeElement))
  for (const key of [KEY.tab, KEY.tab, KEY.tab, KEY.tab, KEY.tab, KEY.tab, [KEY.shift, KEY.tab], [KEY.shift, KEY.tab]]) {
    await press(app, key)
    assert.ok(await inside(), `the focus stays in the dialog: ${await focused(app)}`)
    assert.ok(await ringShown(), `${await focused(app)} shows the focus`)
  }
  await press(app, KEY.escape)
  await waitFor(async () => !(await shown(app, '[data-dialog]')), { what: 'Escape to close the dialog' })
  assert.equal(await focused(app), '[data-new-pair]')

  // The list is one Tab stop after the filter, its chips and the two list
  // style buttons, on the selected card.
  assert.equal(await pressUntil(KEY.tab, '[data-pair-id="pty-kbd"]'), 7)
  assert.ok(await ringShown(), 'the card shows the focus')
  await press(app, KEY.tab)
  assert.equal(await focused(app), '[data-delete-pair]', 'the next Tab stop is in the details')
  await press(app, [KEY.shift, KEY.tab])
  assert.equal(await focused(app), '[data-pair-id="pty-kbd"]')

  for (const [key, card] of [
    [KEY.home, 'pty-bulk3'],
    [KEY.down, 'pty-bulk4'],
    [KEY.end, 'pty-modem'],
    [KEY.up, 'pty-kbd'],
    [KEY.up, 'pty-bulk4'],
  ]) {
    await press(app, key)
    assert.equal(await focused(app), `[data-pair-id="${card}"]`)
  }
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-detail="pty-bulk4"]'), { what: 'Enter to choose bulk4' })
  await app.screenshot('ui-keyboard-card-focused-light-en')

  // Delete asks in the details as a click there does; a second Delete deletes.
  await press(app, KEY.delete)
  await waitFor(async () => (await textOf('[data-delete-pair]')) === 'Confirm delete?', { what: 'the question' })
  assert.deepEqual(await cardIds(), ['pty-bulk3', 'pty-bulk4', 'pty-kbd', 'pty-modem'])
  await press(app, KEY.delete)
  await waitFor(async () => (await cardIds()).join() === 'pty-bulk3,pty-kbd,pty-modem', { what: 'bulk4 to go' })
  assert.match(await focused(app), /^\[data-pair-id="pty-/, 'the focus stays in the list')

  // The information menu closes on Escape, the focus back on its button.
  await app.page(() => document.activeElement?.blur())
  await pressUntil(KEY.tab, '[data-app-info-button]')
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-app-info] .panel'), { what: 'the menu to open' })
  await press(app, KEY.escape)
  await waitFor(async () => !(await shown(app, '[data-app-info] .panel')), { what: 'Escape to close the menu' })
  assert.equal(await focused(app), '[data-app-info-button]')
})
