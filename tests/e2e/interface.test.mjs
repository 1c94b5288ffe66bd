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
import { KEY, click, shown, typeInto } from './page.mjs'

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
      trash.click()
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
  assert.equal(await textOf('[data-statusbar]'), 'PTY 可用 | 0 对')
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
  await click(app, '[data-create]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })

  const a = path.join(links, 'vsp0-a')
  const b = path.join(links, 'vsp0-b')
  await waitFor(() => shown(app, '[data-detail="pty-vsp0"]'), { what: 'the details of the new pair' })
  assert.deepEqual(await cardIds(), ['pty-vsp0'])
  assert.equal(await app.page(() => document.querySelector('[data-pair-id="pty-vsp0"]').getAttribute('aria-selected')), 'true')
  assert.equal(await textOf('[data-endpoint="a"]'), `端口 A ${a} 点击复制`)
  assert.equal(await textOf('[data-endpoint="b"]'), `端口 B ${b} 点击复制`)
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
  assert.equal(await showRefusalToast('gone'), '端口对不存在: pty-gone')
  await app.screenshot('ui-toast-light-en')
})

test('the filter finds pairs by text and chip, by keyboard too', async () => {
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
