// The window at work, at 1280 × 800 and 1024 × 700, in both languages and
// themes: the traffic monitor of the selected pair shows at least 15 rows
// under a heading and a delete button that stay in view, the pair's other
// cards a tab away; the cards and the compact list mark exactly the pairs
// whose counters grew in the last tick; 200 pairs in the compact list, one
// line each, worked from the keyboard, the choice kept over a restart; paths
// shortened only at folder boundaries, the link's name whole.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import fsp from 'node:fs/promises'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { lowContrast } from './contrast.mjs'
import { makeHome, startApp, waitFor } from './harness.mjs'
import { KEY, click, createPairs, focused, press, resizeWindow, setLook, shown } from './page.mjs'

const LOOKS = [
  ['zh', 'dark'],
  ['en', 'dark'],
  ['en', 'light'],
  ['zh', 'light'],
]

let app
let home

before(async () => {
  // A deep home folder, as under a real login: the folder in front of every
  // link is longer than the room the window gives it.
  home = path.join(await makeHome(), 'home', 'it', 'c', 'home', 'h1')
  await fsp.mkdir(home, { recursive: true })
  app = await startApp({ name: 'workbench', home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  await app?.quit()
})

// Both links of a pair opened as a serial program opens them: bytes written
// at A, whatever reaches B read away.
function openLinks(pair) {
  const { O_RDWR, O_NOCTTY, O_NONBLOCK } = fs.constants
  const a = fs.openSync(pair.port_a, O_RDWR | O_NOCTTY | O_NONBLOCK)
  const b = fs.openSync(pair.port_b, O_RDWR | O_NOCTTY | O_NONBLOCK)
  const sink = Buffer.alloc(65536)
  return {
    write(bytes) {
      fs.writeSync(a, bytes)
      for (;;) {
        try {
          if (fs.readSync(b, sink, 0, sink.length, null) <= 0) break
        } catch (error) {
          if (error.code === 'EAGAIN') break
          throw error
        }
      }
    },
    close() {
      fs.closeSync(a)
      fs.closeSync(b)
    },
  }
}

function pairById(id) {
  return app.invoke('vsp_list_pairs').then((pairs) => pairs.find((pair) => pair.id === id))
}

async function select(id) {
  await app.page((i) => document.querySelector(`[data-pair-id="${i}"]`).scrollIntoView({ block: 'center' }), id)
  await click(app, `[data-pair-id="${id}"]`)
  await waitFor(() => shown(app, `[data-detail="${id}"]`), { what: `the details of ${id}` })
}

// What the details show of the monitor and the heading: the list's rows
// wholly in view, whether the heading, the pair's name and the delete
// button lie inside the details' visible box, and what has scrolled.
function monitorView() {
  return app.page(() => {
    const details = document.querySelector('.detail')
    const room = details.getBoundingClientRect()
    const scroller = document.querySelector('[data-monitor-list]')
    const list = scroller.getBoundingClientRect()
    const inView = (selector) => {
      const box = document.querySelector(selector)?.getBoundingClientRect()
      return !!box && box.height > 0 && box.top >= room.top - 0.5 && box.bottom <= room.bottom + 0.5 && box.left >= room.left - 0.5 && box.right <= room.right + 0.5
    }
    const rows = [...document.querySelectorAll('[data-monitor-list] [data-row-key]')].filter((row) => {
      const box = row.getBoundingClientRect()
      return box.height > 0 && box.top >= list.top - 0.5 && box.bottom <= list.bottom + 0.5
    })
    const page = document.scrollingElement
    return {
      rows: rows.length,
      list: [scroller.clientHeight, scroller.scrollWidth - scroller.clientWidth],
      heading: inView('[data-detail] h1'),
      name: inView('[data-detail-name]'),
      remove: inView('[data-delete-pair]'),
      tabs: inView('[data-detail-tabs]'),
      detailsScrolled: details.scrollTop,
      pageScroll: [page.scrollTop, page.scrollHeight - innerHeight],
    }
  })
}

// For every path shown under the selector: what is shown, and whether it
// fits its box uncut.
function pathsIn(selector) {
  return app.page((s) => {
    const root = document.querySelector(s)
    if (!root) return null
    return [...(root.matches('[data-path]') ? [root] : root.querySelectorAll('[data-path]'))].map((element) => ({
      shown: element.textContent,
      fits: element.scrollWidth <= element.clientWidth + 0.5 && element.getBoundingClientRect().width > 0,
    }))
  }, selector)
}

// Shown whole, or "…/" and then the path from one of its folders on: never
// a folder's name in part, always the link's own name whole.
function cutAtFolder({ whole, shown }) {
  if (shown === whole) return true
  return shown.startsWith('…/') && whole.endsWith(shown.slice(1)) && shown.endsWith(`/${path.basename(whole)}`)
}

test('paths are shortened at folder boundaries, the link names whole, and the pair is named in the details', async () => {
  await createPairs(app, ['alpha'])
  await waitFor(() => shown(app, '[data-pair-id="pty-alpha"]'), { what: 'the card of alpha' })
  await select('pty-alpha')
  const alpha = await pairById('pty-alpha')
  assert.ok(alpha.port_a.startsWith(path.join(home, '.movri', 'vsp')), alpha.port_a)
  for (const [width, height] of [
    [1280, 800],
    [1024, 700],
  ]) {
    await resizeWindow(app, width, height)
    const both = [alpha.port_a, alpha.port_b]
    const places = [
      ['card', '[data-pair-id="pty-alpha"] [data-pair-ports]', both],
      ['heading', '[data-detail] h1', both],
      ['endpoint A', '[data-endpoint="a"] [data-path]', [alpha.port_a]],
      ['endpoint B', '[data-endpoint="b"] [data-path]', [alpha.port_b]],
      ['status bar', '[data-statusbar] [data-pair-ports]', both],
    ]
    let shortened = 0
    for (const [place, selector, wholes] of places) {
      const paths = (await pathsIn(selector)).map((seen, at) => ({ ...seen, whole: wholes[at] }))
      assert.equal(paths.length, wholes.length, `${width}: ${place} shows its paths`)
      for (const seen of paths) {
        assert.ok(cutAtFolder(seen), `${width} ${place}: "${seen.shown}" is cut at a folder of ${seen.whole}`)
        assert.ok(seen.fits, `${width} ${place}: "${seen.shown}" fits uncut`)
        if (seen.shown !== seen.whole) shortened++
      }
    }
    assert.ok(shortened >= 4, `${width}: the deep home folder is left out in most places (${shortened})`)
    assert.equal(await app.page(() => document.querySelector('[data-detail-name]')?.textContent), 'alpha')
    await app.screenshot(`workbench-paths-${width}`)
  }
  await resizeWindow(app, 1280, 800)
})

test('with the monitor on, at 1280 × 800 and 1024 × 700, 15 rows show under the heading and the delete button', async () => {
  await click(app, '[data-detail-tab="monitor"]')
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-on]'), { what: 'monitoring on' })
  const links = openLinks(await pairById('pty-alpha'))
  try {
    links.write(Buffer.from(Array.from({ length: 1200 }, (_, n) => 0x20 + (n % 90))))
  } finally {
    links.close()
  }
  await waitFor(() => app.page(() => document.querySelectorAll('[data-monitor-list] [data-row-key]').length >= 20), {
    what: 'rows in the monitor',
  })
  for (const [width, height] of [
    [1280, 800],
    [1024, 700],
  ]) {
    await resizeWindow(app, width, height)
    for (const [locale, theme] of LOOKS) {
      await setLook(app, locale, theme)
      const seen = await monitorView()
      const what = `${width} × ${height} ${locale} ${theme}`
      assert.ok(seen.rows >= 15, `${what}: ${seen.rows} rows in view (${seen.list})`)
      assert.ok(seen.heading && seen.name && seen.remove && seen.tabs, `${what}: heading, name, delete and tabs in view: ${JSON.stringify(seen)}`)
      assert.equal(seen.detailsScrolled, 0, `${what}: the details did not scroll`)
      assert.deepEqual(seen.pageScroll, [0, 0], `${what}: the window itself does not scroll`)
      await app.screenshot(`workbench-monitor-${width}-${theme}-${locale}`)
    }
    // The other cards are a tab away, from the keyboard too; back again.
    await app.page(() => document.querySelector('[data-detail-tab="monitor"]').focus())
    await press(app, KEY.home)
    await waitFor(() => shown(app, '[data-detail-view="overview"]'), { what: 'the overview' })
    assert.equal(await focused(app), '[data-detail-tab="overview"]')
    const cards = await app.page(() => ['[data-endpoint="a"]', '[data-note]', '[data-line-card]'].map((s) => document.querySelector(s).getBoundingClientRect().height > 0))
    assert.deepEqual(cards, [true, true, true], `${width}: the endpoints, the note and the line settings show`)
    assert.equal((await monitorView()).heading, true)
    await app.screenshot(`workbench-overview-${width}`)
    await press(app, KEY.end)
    await waitFor(() => shown(app, '[data-detail-view="monitor"]'), { what: 'the monitor again' })
    assert.ok((await monitorView()).rows >= 15)
  }
  await resizeWindow(app, 1280, 800)
  await setLook(app, 'zh', 'dark')
})

// The ids of the listed pairs that carry the flowing mark.
function marked() {
  return app.page(() =>
    [...document.querySelectorAll('[data-pair-list] [data-pair-id]')]
      .filter((item) => {
        const mark = item.querySelector('[data-flow-mark]')
        return mark && mark.getBoundingClientRect().width >= 12
      })
      .map((item) => item.dataset.pairId)
      .sort(),
  )
}

test('with 100 pairs, 10 carrying traffic, exactly those 10 are marked, in the cards and in the compact list', async () => {
  await createPairs(app, Array.from({ length: 99 }, (_, n) => `p${String(n).padStart(3, '0')}`))
  await waitFor(() => app.page(() => document.querySelectorAll('[data-pair-id]').length === 100), { what: '100 cards' })
  const busy = Array.from({ length: 10 }, (_, n) => `pty-p${String(n * 10 + 1).padStart(3, '0')}`)
  const pairs = await app.invoke('vsp_list_pairs')
  const links = busy.map((id) => openLinks(pairs.find((pair) => pair.id === id)))
  const feed = () => links.forEach((link) => link.write(Buffer.from('tick\r\n')))
  feed()
  const timer = setInterval(feed, 200)
  const expected = [...busy].sort()
  try {
    for (const [style, [locale, theme]] of [
      ['cards', ['zh', 'dark']],
      ['cards', ['en', 'light']],
      ['compact', ['en', 'light']],
      ['compact', ['zh', 'dark']],
    ]) {
      await setLook(app, locale, theme)
      await click(app, `[data-list-style="${style}"]`)
      await waitFor(async () => JSON.stringify(await marked()) === JSON.stringify(expected), {
        timeout: 15_000,
        what: `${style}: marks on exactly ${expected.join(' ')}; now ${await marked()}`,
      })
      await app.page(() => document.querySelector('[data-pair-list]').scrollTo(0, 0))
      const { low } = await lowContrast(app)
      assert.deepEqual(low, [], `${style} ${locale} ${theme}: every text readable`)
      await app.screenshot(`workbench-flowing-${style}-${theme}-${locale}`)
    }
  } finally {
    clearInterval(timer)
    links.forEach((link) => link.close())
  }
  await waitFor(async () => (await marked()).length === 0, { timeout: 10_000, what: 'the marks to go with the traffic' })
})

test('200 pairs in the compact list: one line each, worked from the keyboard', async () => {
  await resizeWindow(app, 1280, 800)
  await createPairs(app, Array.from({ length: 100 }, (_, n) => `q${String(n).padStart(3, '0')}`))
  await waitFor(() => app.page(() => document.querySelectorAll('[data-pair-row]').length === 200), { what: '200 rows' })
  for (const theme of ['dark', 'light']) {
    await setLook(app, 'en', theme)
    const rows = await app.page(() => {
      const list = document.querySelector('[data-pair-list]')
      const room = list.getBoundingClientRect()
      const all = [...list.querySelectorAll('[data-pair-row]')]
      const line = (row) => {
        const name = row.querySelector('[data-card-name]').getBoundingClientRect()
        const box = row.getBoundingClientRect()
        return { height: box.height, nameHeight: name.height, inView: box.top >= room.top - 0.5 && box.bottom <= room.bottom + 0.5 }
      }
      const lines = all.map(line)
      return {
        heights: [...new Set(lines.map((seen) => Math.round(seen.height)))],
        oneLine: lines.every((seen) => seen.nameHeight < 1.6 * 13 * 1.45),
        inView: lines.filter((seen) => seen.inView).length,
        states: all.filter((row) => /Active|Idle/.test(row.textContent)).length,
      }
    })
    assert.equal(rows.heights.length, 1, `every row as tall: ${rows.heights}`)
    assert.ok(rows.heights[0] <= 32, `a row is one line: ${rows.heights[0]} px`)
    assert.ok(rows.oneLine, 'each name on one line')
    assert.ok(rows.inView >= 18, `${rows.inView} pairs in view at once`)
    assert.equal(rows.states, 200, 'each row says its state')
    await app.screenshot(`workbench-compact-200-${theme}`)
  }

  const ids = await app.page(() => [...document.querySelectorAll('[data-pair-row]')].map((row) => row.dataset.pairId))
  const inView = (id) =>
    app.page((i) => {
      const list = document.querySelector('[data-pair-list]').getBoundingClientRect()
      const row = document.querySelector(`[data-pair-id="${i}"]`)?.getBoundingClientRect()
      return !!row && row.top >= list.top - 0.5 && row.bottom <= list.bottom + 0.5
    }, id)
  await app.page(() => document.querySelector('[data-pair-list] [tabindex="0"]').focus())
  for (const [key, id] of [
    [KEY.home, ids[0]],
    [KEY.end, ids.at(-1)],
    [KEY.up, ids.at(-2)],
    [KEY.home, ids[0]],
    [KEY.down, ids[1]],
  ]) {
    await press(app, key)
    await waitFor(async () => (await focused(app)).includes(`[data-pair-id="${id}"]`), { what: `the focus on ${id}` })
    assert.ok(await inView(id), `${id} is brought into view`)
  }
  await press(app, KEY.enter)
  await waitFor(() => shown(app, `[data-detail="${ids[1]}"]`), { what: 'Enter to choose the pair' })
  await press(app, KEY.delete)
  await waitFor(() => shown(app, '[data-delete-pair][data-armed]'), { what: 'Delete to ask in the details' })
  await press(app, KEY.delete)
  await waitFor(async () => !(await shown(app, `[data-pair-id="${ids[1]}"]`)), { what: 'the second Delete to delete' })
  await waitFor(async () => (await focused(app)).includes(`[data-pair-id="${ids[2]}"]`), { what: 'the focus on the next row' })
  await app.screenshot('workbench-compact-keyboard')
})

test('the compact list is kept over a restart', async () => {
  assert.equal(await app.page(() => localStorage.getItem('movri-vsp-pair-list')), 'compact')
  assert.equal(await app.closeFromPage(), 0)
  await app.quit()
  app = await startApp({ name: 'workbench-again', home })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start again' })
  await createPairs(app, ['again'])
  await waitFor(() => shown(app, '[data-pair-id="pty-again"][data-pair-row]'), { what: 'the new pair as a compact row' })
  assert.equal(await app.page(() => document.querySelector('[data-list-style="compact"]').getAttribute('aria-pressed')), 'true')
})
