// Line changes and breaks in the real window's monitor list: bytes from
// pyserial at side A, then A's DTR raised and a break sent from A, then more
// bytes; the list shows the two events as rows of their own between the
// bytes they came between, with a mark and a frame and not by colour alone,
// readable in both themes.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { after, before, test } from 'node:test'
import { isDeepStrictEqual, promisify } from 'node:util'
import { startApp, waitFor } from './harness.mjs'
import { lowContrast } from './contrast.mjs'
import { click, openDetailTab, shown } from './page.mjs'
import { PYTHON } from './serial-program.mjs'

const WRITE = `
import serial, sys
serial.Serial(sys.argv[1], 9600).write(sys.argv[2].encode())
`

let app

before(async () => {
  app = await startApp({ name: 'monitor-lines' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  await app?.quit()
})

// Each row in the page: a line event's words, or the direction and hex of bytes.
function shownRows() {
  return app.page(() =>
    [...document.querySelectorAll('[data-monitor-list] [data-row-key]')].map((row) => {
      if (!row.hasAttribute('data-line-event')) return `${row.querySelector('.dir')?.textContent} ${row.querySelector('.hex')?.textContent}`
      const words = row.querySelector('.line-text')
      const style = getComputedStyle(row)
      return {
        text: words.textContent.trim(),
        weight: getComputedStyle(words).fontWeight,
        frame: style.borderTopStyle,
      }
    }),
  )
}

async function showPanel() {
  await openDetailTab(app, 'monitor')
  await app.page(() => document.querySelector('[data-monitor-panel]').scrollIntoView({ block: 'end' }))
}

async function setTheme(theme) {
  if ((await app.page(() => document.documentElement.className)) !== theme) await click(app, '[data-theme-toggle]')
}

test('a DTR change and a break show as rows of their own between the bytes they came between', async () => {
  await app.invoke('vsp_create_pair', { command: { provider: 'pty', name: 'lines', port_a: null, port_b: null } })
  await waitFor(() => shown(app, '[data-pair-id="pty-lines"]'), { what: 'the card' })
  await click(app, '[data-pair-id="pty-lines"]')
  await showPanel()
  await click(app, '[data-monitor-switch]')
  await waitFor(() => shown(app, '[data-monitor-list]'), { what: 'monitoring on' })
  const { port_a } = (await app.invoke('vsp_list_pairs'))[0]

  const event = (text) => ({ text: `◆ ${text}`, weight: '600', frame: 'dashed' })
  const steps = [
    [() => promisify(execFile)(PYTHON, ['-c', WRITE, port_a, 'AT']), ['A>B 41 54']],
    [() => app.invoke('vsp_set_lines', { id: 'pty-lines', side: 'a', dtr: true }), [event('A DTR on')]],
    [() => app.invoke('vsp_send_break', { id: 'pty-lines', side: 'a', ms: 250 }), [event('B break received'), 'A>B 00']],
    [() => promisify(execFile)(PYTHON, ['-c', WRITE, port_a, 'OK']), ['A>B 4F 4B']],
  ]
  const expected = []
  for (const [act, rows] of steps) {
    await act()
    expected.push(...rows)
    // Each step's rows shown before the next step: the order is the order things happened.
    let last
    await waitFor(async () => isDeepStrictEqual((last = await shownRows()), expected), {
      what: `the list to read ${JSON.stringify(expected)}`,
    }).catch((error) => assert.fail(`${error.message}; it reads ${JSON.stringify(last)}`))
  }
  assert.deepEqual(await shownRows(), expected)

  for (const theme of ['dark', 'light']) {
    await setTheme(theme)
    await showPanel()
    // The list's rows (the pair card's flow mark, which fades as traffic
    // passes, is another test's business).
    const rows = (await lowContrast(app)).low.filter((low) => /span\.(line-text|line-mark|time|dir|hex|ascii)\b/.test(low.where))
    assert.deepEqual(rows, [], `the rows readable (${theme})`)
    await app.screenshot(`monitor-lines-${theme}`)
  }
  await setTheme('dark')
})
