// The traffic monitor's list in the real window (1280 × 800, Xvfb, the window
// build) with 100 000 rows kept, under a full-speed pyserial stream:
//
//   node bench/monitor_window.mjs [turns] [seconds per turn]
//
// - frames: while the list follows the stream, the frames the page draws
//   (animation-frame callbacks) per second and the longest time between two,
//   against the same stream with the list paused;
// - appending: the page's main-thread CPU time per "vsp:traffic" event while
//   the list follows the stream (each event adds rows and drops as many of
//   the oldest), against the same stream with the list paused (the event
//   arrives and is parsed, nothing is added): the difference is what
//   appending to a full list costs;
// - scrolling: with the list paused at 100 000 rows, the list jumps from the
//   top to the end in 25 equal steps and back, one step per animation frame;
//   the figure is the page's main-thread CPU time per step (style, layout and
//   painting of the rows brought into view included).
// CPU time (the kernel's count for the engine's web process's main thread),
// not wall time, so other programs on a busy machine do not count.
import { setTimeout as sleep } from 'node:timers/promises'
import { startApp, waitFor } from '../tests/e2e/harness.mjs'
import { shown, textOf } from '../tests/e2e/page.mjs'
import { streamSerial } from '../tests/e2e/serial-program.mjs'
import { cpuTime, median, webProcessOf } from './window_cpu.mjs'

const TURNS = Number(process.argv[2] ?? 5)
const SECONDS = Number(process.argv[3] ?? 5)
const ROWS = 100_000
const SCROLL_STEPS = 50

const range = (values) =>
  `${median(values).toFixed(2)} ms (turns ${Math.min(...values).toFixed(2)} to ${Math.max(...values).toFixed(2)})`

const app = await startApp({ name: 'bench-monitor-window' })
const children = []
try {
  const page = (fn, ...args) => app.page(fn, ...args)
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface' })
  const pair = await app.invoke('vsp_create_pair', { command: { provider: 'pty', name: null, port_a: null, port_b: null } })
  await waitFor(() => shown(app, `[data-pair-id="${pair.id}"]`), { what: 'the card' })
  await page((id) => document.querySelector(`[data-pair-id="${id}"]`).click(), pair.id)
  await waitFor(() => shown(app, '[data-monitor-switch]'), { what: 'the panel' })
  await page(async () => {
    document.querySelector('[data-monitor-switch]').click()
    window.__benchEvents = 0
    await window.__MOVRI_VSP__.listen('vsp:traffic', () => (window.__benchEvents += 1))
  })
  children.push(streamSerial(pair.port_b, 'read'))
  children.push(streamSerial(pair.port_a, 'write'))
  await waitFor(async () => (await textOf(app, '[data-monitor-rows]')) === `${ROWS} 行`, { timeout: 120_000, interval: 500, what: `${ROWS} rows` })
  await page(() => document.querySelector('[data-monitor-panel]').scrollIntoView({ block: 'end' }))

  const web = webProcessOf(app.pid())
  const paused = () => shown(app, '[data-monitor-paused]')
  const setPaused = async (wanted) => {
    if ((await paused()) !== wanted) await page(() => document.querySelector('[data-monitor-action="pause"]').click())
    await waitFor(async () => (await paused()) === wanted, { what: wanted ? 'paused' : 'going on' })
  }
  const perEvent = async (label) => {
    await sleep(1000)
    const events = await page(() => window.__benchEvents)
    const cpu = cpuTime(web)
    await sleep(SECONDS * 1000)
    const figure = (cpuTime(web) - cpu) / 1e6 / ((await page(() => window.__benchEvents)) - events)
    console.log(`${label}: ${figure.toFixed(2)} ms per event`)
    return figure
  }
  // Frames drawn over SECONDS seconds, counted in the page: per second and
  // the longest time between two.
  const frames = async (label) => {
    await sleep(1000)
    const figure = await page(async (seconds) => {
      const times = []
      await new Promise((done) => {
        const end = performance.now() + seconds * 1000
        const tick = (now) => {
          times.push(now)
          if (now < end) requestAnimationFrame(tick)
          else done()
        }
        requestAnimationFrame(tick)
      })
      let longest = 0
      for (let i = 1; i < times.length; i++) longest = Math.max(longest, times[i] - times[i - 1])
      return { perSecond: (times.length - 1) / ((times.at(-1) - times[0]) / 1000), longest }
    }, SECONDS)
    console.log(`${label}: ${figure.perSecond.toFixed(1)} frames a second, longest gap ${figure.longest.toFixed(0)} ms`)
    return figure
  }
  const following = []
  const still = []
  for (let turn = 1; turn <= TURNS; turn++) {
    await setPaused(false)
    following.push(await frames(`turn ${turn}, following the stream`))
    await setPaused(true)
    still.push(await frames(`turn ${turn}, paused`))
  }
  const appending = []
  const standing = []
  for (let turn = 1; turn <= TURNS; turn++) {
    await setPaused(false)
    appending.push(await perEvent(`turn ${turn}, appending to ${ROWS} rows`))
    await setPaused(true)
    standing.push(await perEvent(`turn ${turn}, paused`))
  }
  for (const child of children.splice(0)) child.kill('SIGKILL')

  const scrolling = []
  for (let turn = 1; turn <= TURNS; turn++) {
    const cpu = cpuTime(web)
    const steps = await page(async (count) => {
      const list = document.querySelector('[data-monitor-list]')
      const frame = () => new Promise((painted) => requestAnimationFrame(painted))
      const step = (list.scrollHeight - list.clientHeight) / (count / 2)
      let done = 0
      for (const direction of [1, -1]) {
        for (let i = 0; i < count / 2; i++, done++) {
          list.scrollTop += direction * step
          await frame()
        }
      }
      return done
    }, SCROLL_STEPS)
    const figure = (cpuTime(web) - cpu) / 1e6 / steps
    console.log(`turn ${turn}, scrolling ${ROWS} rows: ${figure.toFixed(2)} ms per step`)
    scrolling.push(figure)
  }

  const frameRange = (figures) =>
    `${median(figures.map((f) => f.perSecond)).toFixed(1)} frames a second (turns ${Math.min(...figures.map((f) => f.perSecond)).toFixed(1)} to ${Math.max(...figures.map((f) => f.perSecond)).toFixed(1)}), longest gap ${Math.max(...figures.map((f) => f.longest)).toFixed(0)} ms`
  console.log(`frames while the list follows a full-speed stream at ${ROWS} rows: ${frameRange(following)}`)
  console.log(`frames with the list paused (peer): ${frameRange(still)}`)
  console.log(`page main thread per "vsp:traffic" event, list following ${ROWS} rows: ${range(appending)}`)
  console.log(`page main thread per "vsp:traffic" event, list paused (peer): ${range(standing)}`)
  console.log(`page main thread per scroll step of ${ROWS} rows / ${SCROLL_STEPS / 2}: ${range(scrolling)}`)
} finally {
  for (const child of children) child.kill('SIGKILL')
  await app.quit()
}
