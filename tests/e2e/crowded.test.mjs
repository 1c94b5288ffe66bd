// The interface with hundreds of pairs under a deep home folder and with
// awkward names, as laid out by the real window (1280 × 800): the list must
// scroll with every card whole, paths must show the end that tells pairs
// apart, a right-to-left override in a name must stay inside its own path,
// and long unbroken error texts must wrap inside their boxes.
import assert from 'node:assert/strict'
import fsp from 'node:fs/promises'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { KEY, click, createPairs, focused, press, shown, typeInto } from './page.mjs'

const PAIRS = 500
const RLO = '\u202E'

let app
let links

before(async () => {
  // Link paths all start with the same 60-odd characters, as under a real
  // user's home folder: only their ends tell the pairs apart.
  const home = path.join(await makeHome(), 'home', 'alice.with.a.rather.long.login')
  await fsp.mkdir(home, { recursive: true })
  links = path.join(home, '.movri', 'vsp')
  app = await startApp({ name: 'crowded', home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  await app?.quit()
})

function cardCount() {
  return app.page(() => document.querySelectorAll('[data-pair-id]').length)
}

async function select(id) {
  await app.page((i) => document.querySelector(`[data-pair-id="${i}"]`).scrollIntoView({ block: 'center' }), id)
  await click(app, `[data-pair-id="${id}"]`)
  await waitFor(() => shown(app, `[data-detail="${id}"]`), { what: `the details of ${id}` })
}

// How the paths under one place are laid out: for each path element, its
// text, whether it is a bidirectional isolate, its box, the box of its text
// and the part of the window in which it can be seen (inside every clipping
// box around it); and the box of the " ↔ " between two paths.
// (Boxes, not glyphs: the engine reports no usable glyph boxes in cut text.)
function layoutOf(selector) {
  return app.page((s) => {
    const root = document.querySelector(s)
    if (!root) return null
    const box = (element) => {
      const rect = element.getBoundingClientRect()
      return { left: rect.left, right: rect.right }
    }
    const viewOf = (element) => {
      const view = { left: 0, right: window.innerWidth }
      for (let at = element; at; at = at.parentElement) {
        if (getComputedStyle(at).overflowX === 'visible') continue
        const rect = at.getBoundingClientRect()
        view.left = Math.max(view.left, rect.left)
        view.right = Math.min(view.right, rect.right)
      }
      return view
    }
    const paths = (root.matches('[data-path]') ? [root] : [...root.querySelectorAll('[data-path]')]).map((path) => {
      const text = path.firstElementChild ?? path
      const bidi = [path, text].map((element) => getComputedStyle(element).unicodeBidi)
      return { text: path.textContent, whole: path.dataset.wholePath, isolated: bidi.includes('isolate'), box: box(path), textBox: box(text), view: viewOf(path) }
    })
    let separator = null
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    while (walker.nextNode()) {
      const at = walker.currentNode.data.indexOf('↔')
      if (at < 0) continue
      const range = document.createRange()
      range.setStart(walker.currentNode, at)
      range.setEnd(walker.currentNode, at + 1)
      separator = box(range)
    }
    return { text: root.textContent.replace(/\s+/g, ' ').trim(), paths, separator }
  }, selector)
}

// The end of a path that can surely be seen. Monospace: every character is
// as wide. When the path is cut, the ellipsis takes one character's room and
// the engine may drop one more character next to it.
function visibleEnd(path) {
  const width = (path.textBox.right - path.textBox.left) / path.text.length
  const cut = path.textBox.left < path.view.left - 0.5
  const room = path.view.right - Math.max(path.view.left, path.textBox.left)
  const count = Math.floor(room / width + 0.01) - (cut ? 2 : 0)
  return path.text.slice(path.text.length - count)
}

test(`with ${PAIRS} pairs every card stays whole, the list scrolls, and the last card can be selected`, async () => {
  await createPairs(app, Array.from({ length: PAIRS }, () => null))
  await waitFor(async () => (await cardCount()) === PAIRS, { timeout: 20_000, what: `${PAIRS} cards` })

  const cards = await app.page(() => {
    const list = document.querySelector('[data-pair-list]')
    const all = [...list.querySelectorAll('[data-pair-id]')]
    return {
      listScrolls: list.scrollHeight > list.clientHeight + 1000,
      heights: [...new Set(all.map((card) => Math.round(card.getBoundingClientRect().height)))],
      clipped: all.filter((card) => card.scrollHeight > card.clientHeight + 1).length,
      lastId: all.at(-1).dataset.pairId,
    }
  })
  // In name order, numbers by value, each card named on its first line.
  const named = await app.page(() =>
    [...document.querySelectorAll('[data-pair-id]')].map((card) => [card.dataset.pairId, card.querySelector('[data-card-name]').textContent]),
  )
  assert.deepEqual(
    named,
    Array.from({ length: PAIRS }, (_, n) => [`pty-vsp${n}`, `vsp${n}`]),
  )
  assert.equal(cards.clipped, 0, 'no card cuts off its own rows')
  assert.equal(cards.heights.length, 1, `every card has the same height: ${cards.heights}`)
  assert.ok(cards.heights[0] >= 60, `a card holds its three rows: ${cards.heights[0]} px`)
  assert.ok(cards.listScrolls, 'the list scrolls')

  // Scroll the list to its end, as the scroll bar would, and click the last card.
  await app.page(() => {
    const list = document.querySelector('[data-pair-list]')
    list.scrollTop = list.scrollHeight
  })
  const inView = await app.page((id) => {
    const list = document.querySelector('[data-pair-list]').getBoundingClientRect()
    const card = document.querySelector(`[data-pair-id="${id}"]`).getBoundingClientRect()
    return card.top >= list.top && card.bottom <= list.bottom
  }, cards.lastId)
  assert.ok(inView, 'the last card is in view at the end of the list')
  await click(app, `[data-pair-id="${cards.lastId}"]`)
  await waitFor(() => shown(app, `[data-detail="${cards.lastId}"]`), { what: 'the details of the last pair' })
  assert.equal(
    await app.page((id) => document.querySelector(`[data-pair-id="${id}"]`).getAttribute('aria-selected'), cards.lastId),
    'true',
  )
  await app.screenshot('crowded-last-card-selected')
})

test(`with ${PAIRS} pairs the keyboard alone reaches both ends of the list, each card brought into view`, async () => {
  const inView = (id) =>
    app.page((i) => {
      const list = document.querySelector('[data-pair-list]').getBoundingClientRect()
      const card = document.querySelector(`[data-pair-id="${i}"]`)?.getBoundingClientRect()
      return !!card && card.top >= list.top && card.bottom <= list.bottom
    }, id)
  // The list is one Tab stop: focus it where the selected card is.
  await app.page(() => document.querySelector('[data-pair-list] [tabindex="0"]').focus())
  for (const [key, id] of [
    [KEY.home, 'pty-vsp0'],
    [KEY.end, `pty-vsp${PAIRS - 1}`],
    [KEY.up, `pty-vsp${PAIRS - 2}`],
    [KEY.home, 'pty-vsp0'],
    [KEY.down, 'pty-vsp1'],
  ]) {
    await press(app, key)
    await waitFor(async () => (await focused(app)) === `[data-pair-id="${id}"]`, { what: `the focus on ${id}` })
    assert.ok(await inView(id), `${id} is brought into view`)
  }
  await press(app, KEY.end)
  await press(app, KEY.enter)
  await waitFor(() => shown(app, `[data-detail="pty-vsp${PAIRS - 1}"]`), { what: 'Enter to choose the last pair' })
  assert.ok(await inView(`pty-vsp${PAIRS - 1}`))
  await sleep(300) // a snapshot right after a jump across 500 cards can show the list unpainted
  await app.screenshot('crowded-keyboard-last-card')
})

test('a pair made in the dialog takes its place by name, selected and scrolled into view', async () => {
  await app.page(() => {
    document.querySelector('[data-pair-list]').scrollTop = 0
  })
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  await typeInto(app, '[data-pair-name]', 'vsp250a')
  await click(app, '[data-create]')
  await waitFor(() => shown(app, '[data-detail="pty-vsp250a"]'), { what: 'the new pair in the details' })
  const placed = await waitFor(
    () =>
      app.page(() => {
        const list = document.querySelector('[data-pair-list]')
        const ids = [...list.querySelectorAll('[data-pair-id]')].map((card) => card.dataset.pairId)
        const card = list.querySelector('[data-pair-id="pty-vsp250a"]')
        const [outer, inner] = [list.getBoundingClientRect(), card.getBoundingClientRect()]
        const inView = inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5
        return inView && { neighbours: ids.slice(ids.indexOf('pty-vsp250a') - 1, ids.indexOf('pty-vsp250a') + 2), selected: card.getAttribute('aria-selected') }
      }),
    { what: 'the new card in view' },
  )
  assert.deepEqual(placed, { neighbours: ['pty-vsp250', 'pty-vsp250a', 'pty-vsp251'], selected: 'true' })
  await app.screenshot('crowded-new-pair-in-view')

  // The folder every link shares finds nothing; a link's own name does.
  await typeInto(app, '[data-resource-filter]', 'alice')
  assert.equal(await cardCount(), 0)
  await app.page(() => {
    const field = document.querySelector('[data-resource-filter]')
    field.value = ''
    field.dispatchEvent(new Event('input'))
  })
  await typeInto(app, '[data-resource-filter]', 'vsp250a-b')
  assert.equal(await cardCount(), 1)
  await app.page(() => {
    const field = document.querySelector('[data-resource-filter]')
    field.value = ''
    field.dispatchEvent(new Event('input'))
  })
  await waitFor(async () => (await cardCount()) === PAIRS + 1, { what: 'every card again' })
})

test('every shortened path shows the end that tells the pairs apart', async () => {
  const id = await app.page(() => document.querySelector('[aria-selected="true"][data-pair-id]').dataset.pairId)
  const name = id.replace(/^pty-/, '')
  const portA = path.join(links, `${name}-a`)
  const portB = path.join(links, `${name}-b`)
  // The card is narrow: there its number and side must show; elsewhere the
  // whole file name of the link.
  const places = [
    [`[data-pair-id="${id}"] [data-pair-ports]`, [portA, portB], (port) => path.basename(port).replace(/^vsp/, '')],
    ['[data-detail] h1', [portA, portB], path.basename],
    ['[data-endpoint="a"] [data-path]', [portA], path.basename],
    ['[data-endpoint="b"] [data-path]', [portB], path.basename],
    ['[data-statusbar] [data-pair-ports]', [portA, portB], path.basename],
  ]
  for (const [selector, ports, mustShow] of places) {
    const layout = await layoutOf(selector)
    assert.ok(layout, `${selector} is on screen`)
    // Where a path is shortened, whole folders are left out at its start
    // ("…/" in their place); the whole path stays in the tooltip.
    assert.deepEqual(layout.paths.map((shown) => shown.whole), ports, `${selector}: one element per path`)
    for (const shown of layout.paths) {
      const kept = shown.text === shown.whole || (shown.text.startsWith('…/') && shown.whole.endsWith(shown.text.slice(1)))
      assert.ok(kept, `${selector}: "${shown.text}" leaves out whole folders of ${shown.whole}`)
      assert.ok(shown.textBox.right <= shown.view.right + 0.5, `${selector}: the end of ${shown.text} is not cut`)
      const end = visibleEnd(shown)
      assert.ok(end.endsWith(mustShow(shown.text)), `${selector} shows "${mustShow(shown.text)}", not only "${end}"`)
    }
  }
  await app.screenshot('crowded-path-ends')
})

test('a right-to-left override in a name stays inside its own path', async () => {
  await createPairs(app, [`${RLO}evil`])
  const id = `pty-${RLO}evil`
  await waitFor(() => shown(app, `[data-pair-id="${id}"]`), { what: 'the card of the pair' })
  await select(id)
  for (const selector of [`[data-pair-id="${id}"] [data-pair-ports]`, '[data-detail] h1', '[data-statusbar] [data-pair-ports]']) {
    const layout = await layoutOf(selector)
    assert.equal(layout.paths.length, 2, `${selector}: one element per path`)
    const [a, b] = layout.paths
    assert.ok(a.isolated && b.isolated, `${selector}: each path is a bidirectional isolate`)
    // Drawn left to right: path A, the arrow, path B.
    assert.ok(a.box.right <= layout.separator.left + 0.5, `${selector}: path A is left of the arrow`)
    assert.ok(layout.separator.right <= b.box.left + 0.5, `${selector}: path B is right of the arrow`)
  }
  await app.screenshot('crowded-right-to-left-name')
})

test('a 200-character name: the error wraps inside the dialog, which does not scroll sideways', async () => {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-new-pair-dialog]'), { what: 'the new-pair dialog' })
  const name = `${'n'.repeat(199)}/`
  await typeInto(app, '[data-pair-name]', name)
  await click(app, '[data-create]')
  await waitFor(() => shown(app, '[data-dialog-error]'), { what: 'the error box' })
  const boxes = await app.page(() => {
    const error = document.querySelector('[data-dialog-error]')
    const panel = document.querySelector('[data-dialog]')
    return {
      text: error.textContent,
      error: [error.scrollWidth, error.clientWidth],
      panel: [panel.scrollWidth, panel.clientWidth],
      lines: Math.round(error.getBoundingClientRect().height / parseFloat(getComputedStyle(error).lineHeight)),
    }
  })
  assert.equal(boxes.text, `解析失败: 非法端口对名称: ${name}`)
  assert.ok(boxes.error[0] <= boxes.error[1], `the error fits its box: ${boxes.error}`)
  assert.ok(boxes.panel[0] <= boxes.panel[1], `the dialog has no sideways scroll: ${boxes.panel}`)
  assert.ok(boxes.lines >= 3, `the error wraps over several lines: ${boxes.lines}`)
  await app.screenshot('crowded-dialog-long-error')
  await click(app, '[data-cancel]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
})

test('a long error wraps inside the toast', async () => {
  const name = `gone-${'x'.repeat(150)}`
  for (let attempt = 0; ; attempt++) {
    await createPairs(app, [name])
    await waitFor(() => shown(app, `[data-pair-id="pty-${name}"]`), { what: 'the card of the doomed pair' })
    // Deleting from the card after the core has already dropped the pair:
    // the refusal goes to the toast.
    const clicked = await app.page(async (id) => {
      const trash = document.querySelector(`[data-pair-id="${id}"] [data-card-delete]`)
      await window.__MOVRI_VSP__.invoke('vsp_remove_pair', { id })
      if (!trash.isConnected) return false // a statistics tick took the card away
      // A mouse click: the pointer moved onto the trash, then one press.
      const { x, y } = trash.getBoundingClientRect()
      trash.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: x + 1, clientY: y + 1 }))
      trash.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
      return true
    }, `pty-${name}`)
    if (clicked || attempt === 3) break
  }
  await waitFor(() => shown(app, '[data-toast]'), { what: 'the error toast' })
  await sleep(300) // the toast's fade-in
  const toast = await app.page(() => {
    const box = document.querySelector('[data-toast]')
    const rect = box.getBoundingClientRect()
    return {
      text: box.textContent.trim(),
      fits: box.scrollWidth <= box.clientWidth,
      left: rect.left,
      right: rect.right,
      width: rect.width,
      window: window.innerWidth,
      rem: parseFloat(getComputedStyle(document.documentElement).fontSize),
    }
  })
  assert.equal(toast.text, `端口对不存在: pty-${name}`)
  assert.ok(toast.fits, 'the text fits the toast')
  assert.ok(toast.left > 0 && toast.right < toast.window, `the toast stays inside the window: ${toast.left}..${toast.right}`)
  assert.ok(toast.width <= 32 * toast.rem + 0.5, `the toast is at most 32 rem wide: ${toast.width}`)
  await app.screenshot('crowded-toast-long-error')
})

test('in English and the light theme the crowded list keeps whole cards and isolated paths', async () => {
  await click(app, '[data-locale-toggle]')
  await click(app, '[data-theme-toggle]')
  await waitFor(
    () => app.page(() => document.documentElement.lang === 'en' && document.documentElement.classList.contains('light')),
    { what: 'English and the light theme' },
  )
  const clipped = await app.page(
    () => [...document.querySelectorAll('[data-pair-id]')].filter((card) => card.scrollHeight > card.clientHeight + 1).length,
  )
  assert.equal(clipped, 0, 'no card cuts off its own rows')
  const id = `pty-${RLO}evil`
  await select(id)
  for (const selector of [`[data-pair-id="${id}"] [data-pair-ports]`, '[data-detail] h1', '[data-statusbar] [data-pair-ports]']) {
    const layout = await layoutOf(selector)
    const [a, b] = layout.paths
    assert.ok(a.isolated && b.isolated, `${selector}: each path is a bidirectional isolate`)
    assert.ok(a.box.right <= layout.separator.left + 0.5 && layout.separator.right <= b.box.left + 0.5, `${selector}: A, arrow, B`)
  }
  await app.screenshot('crowded-light-en')
})

test(`at 1024 × 700 with ${PAIRS} pairs the status bar keeps every item whole on one line, in both languages`, async () => {
  await app.client.setWindowRect(null, null, 1024, 700)
  await waitFor(() => app.page(() => innerWidth === 1024 && innerHeight === 700), { what: '1024 × 700' })
  await select('pty-vsp499')
  const pairs = await cardCount()
  for (const locale of ['en', 'zh']) {
    if (!(await app.page(() => document.documentElement.lang)).startsWith(locale)) await click(app, '[data-locale-toggle]')
    await waitFor(() => app.page((l) => document.documentElement.lang.startsWith(l), locale), { what: `the interface in ${locale}` })
    const bar = await app.page(() => {
      const footer = document.querySelector('[data-statusbar]')
      const box = footer.getBoundingClientRect()
      const items = [...footer.children].map((child) => {
        const rect = child.getBoundingClientRect()
        return { text: child.textContent.trim(), left: rect.left, right: rect.right, whole: child.scrollWidth <= child.clientWidth + 1 || child.hasAttribute('data-pair-ports') }
      })
      const page = document.scrollingElement
      return {
        left: box.left,
        right: box.right,
        bottom: box.bottom,
        height: box.height,
        overflow: footer.scrollWidth - footer.clientWidth,
        items,
        pageScroll: { top: page.scrollTop, beyond: page.scrollHeight - innerHeight },
      }
    })
    // Bringing the card into view moved only the list: the window itself
    // has nothing beyond its edges to scroll to.
    assert.deepEqual(bar.pageScroll, { top: 0, beyond: 0 }, `${locale}: the window itself does not scroll`)
    assert.equal(Math.round(bar.bottom), 700, `${locale}: the bar sits at the window's bottom edge`)
    assert.ok(bar.overflow <= 0, `${locale}: nothing runs out of the bar: ${bar.overflow} px`)
    assert.ok(bar.height < 40, `${locale}: the bar stays one line: ${bar.height} px`)
    for (const item of bar.items) {
      assert.ok(item.left >= bar.left - 0.5 && item.right <= bar.right + 0.5, `${locale}: "${item.text}" lies inside the bar`)
      assert.ok(item.whole, `${locale}: "${item.text}" is not cut`)
    }
    assert.ok(bar.items.some((item) => item.text.includes(String(pairs))), `${locale}: the bar counts the ${pairs} pairs`)
    const ports = bar.items.find((item) => item.text.includes('vsp499'))
    assert.ok(ports && ports.right - ports.left >= 120, `${locale}: the selected pair's links keep room to tell them apart`)
    await app.screenshot(`crowded-statusbar-1024-${locale}`)
  }
})
