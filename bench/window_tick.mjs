// The page's main-thread time per "vsp:stats" tick in the real window
// (1280 × 800, Xvfb, the window build), with no pairs and with 1 000 pairs
// listed in the sidebar, one of them shown in the details.
//
//   node bench/window_tick.mjs [pairs] [turns] [seconds per turn]
//
// How it measures: the CPU time the kernel counts for the two main threads
// (the web page's, in the engine's web process, which parses each event and
// runs the stores, the re-render, style, layout and painting; and the
// application's own, which hands each event to the page) over a turn of
// several seconds, divided by the number of events the page received in
// that time. CPU time, not wall time, so other programs on a busy machine do
// not count. Whatever else the page does each second (the details view's
// clock) is in both figures, so the pairs' own share is the difference.
import { setTimeout as sleep } from 'node:timers/promises'
import { startApp, waitFor } from '../tests/e2e/harness.mjs'
import { shown } from '../tests/e2e/page.mjs'
import { cpuTime, median, webProcessOf } from './window_cpu.mjs'

const PAIRS = Number(process.argv[2] ?? 1000)
const TURNS = Number(process.argv[3] ?? 5)
const SECONDS = Number(process.argv[4] ?? 10)

async function turns(app, threads, label) {
  const figures = []
  for (let turn = 1; turn <= TURNS; turn++) {
    const before = { ticks: await app.page(() => window.__benchTicks), page: cpuTime(threads.page), app: cpuTime(threads.app) }
    await sleep(SECONDS * 1000)
    const ticks = (await app.page(() => window.__benchTicks)) - before.ticks
    const figure = {
      page: (cpuTime(threads.page) - before.page) / 1e6 / ticks,
      app: (cpuTime(threads.app) - before.app) / 1e6 / ticks,
    }
    figures.push(figure)
    console.log(`${label}, turn ${turn}: ${ticks} ticks; per tick: page ${figure.page.toFixed(2)} ms, application ${figure.app.toFixed(2)} ms`)
  }
  return figures
}

function summary(label, figures) {
  const range = (values) =>
    `${median(values).toFixed(2)} ms (turns ${Math.min(...values).toFixed(2)} to ${Math.max(...values).toFixed(2)})`
  return `${label}: per tick, page main thread ${range(figures.map((f) => f.page))}, application main thread ${range(figures.map((f) => f.app))}`
}

const app = await startApp({ name: 'bench-window-tick' })
try {
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface' })
  await app.page(async () => {
    window.__benchTicks = 0
    await window.__MOVRI_VSP__.listen('vsp:stats', () => (window.__benchTicks += 1))
  })
  const threads = { app: app.pid(), page: webProcessOf(app.pid()) }
  const empty = await turns(app, threads, 'no pairs')

  await app.page(async (count) => {
    let left = count
    const worker = async () => {
      while (left > 0) {
        left -= 1
        await window.__MOVRI_VSP__.invoke('vsp_create_pair', {
          command: { provider: 'pty', name: null, port_a: null, port_b: null },
        })
      }
    }
    await Promise.all([worker(), worker(), worker(), worker()])
  }, PAIRS)
  await waitFor(() => app.page((n) => document.querySelectorAll('[data-pair-id]').length === n, PAIRS), {
    timeout: 60_000,
    what: `${PAIRS} cards`,
  })
  await app.page(() => document.querySelector('[data-pair-id]').click())
  await waitFor(() => shown(app, '[data-detail]'), { what: 'the details' })
  await sleep(3000) // the first drawing of the whole list is not a tick's work
  const full = await turns(app, threads, `${PAIRS} pairs`)

  console.log(summary('no pairs', empty))
  console.log(summary(`${PAIRS} pairs`, full))
} finally {
  await app.quit()
}
