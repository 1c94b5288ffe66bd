// Drives the real application window for the end-to-end tests: a private
// Xvfb display, WebKitWebDriver on a free port, and one WebDriver session on
// the built movri-vsp, with HOME and the XDG folders in a temporary folder
// so that a test can start the application again over the same home.
//
//   const app = await startApp({ name: 'pairs' })
//   await app.invoke('vsp_status')
//   const app2 = await startApp({ name: 'pairs-again', home: app.home })
//   await app.quit()

import { spawn } from 'node:child_process'
import fs from 'node:fs'
import fsp from 'node:fs/promises'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { fileURLToPath } from 'node:url'
import WebDriver from 'webdriver'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')

export const binary = process.env.MOVRI_VSP_BINARY ?? path.join(repo, 'build/app/movri-vsp')
export const artifacts = process.env.MOVRI_VSP_ARTIFACTS ?? path.join(repo, 'artifacts')
const launcher = path.join(here, 'launch-app.sh')

// A rejection inside the page, carrying the page's error text as message.
export class PageError extends Error {}

// A fresh, empty home folder for one or more runs of the application.
export async function makeHome() {
  return fsp.mkdtemp(path.join(os.tmpdir(), 'movri-vsp-home-'))
}

// Polls check() until it returns something truthy; returns that.
export async function waitFor(check, { timeout = 10_000, interval = 100, what = 'the condition' } = {}) {
  const deadline = Date.now() + timeout
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`)
    await sleep(interval)
  }
}

// name: for the log in artifacts/logs/; home: reuse one to restart over it;
// program: another build of the application (one with other build settings);
// env: more environment for the application (it gets little of the test's own).
export async function startApp({ name = 'app', home, program = binary, env = {} } = {}) {
  home ??= await makeHome()
  const state = await fsp.mkdtemp(path.join(os.tmpdir(), 'movri-vsp-run-'))
  const app = new App(name, home, state, program, env)
  try {
    await app.start()
  } catch (error) {
    await app.quit()
    throw new Error(`${error.message}\n--- application and driver log ---\n${app.log()}`)
  }
  return app
}

class App {
  constructor(name, home, state, program, extraEnv) {
    this.name = name
    this.program = program
    this.home = home
    this.state = state
    this.extraEnv = extraEnv
    this.children = []
    this.client = null
    this.display = null
    this.snapshotTaken = false
  }

  env() {
    return {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      DISPLAY: this.display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      HOME: this.home,
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      // The user's service is looked for here: a test's own, never the machine's.
      XDG_RUNTIME_DIR: path.join(this.home, 'run'),
      TMPDIR: path.join(this.home, 'tmp'),
      MOVRI_VSP_AUTOMATION: '1',
      MOVRI_VSP_BINARY: this.program,
      MOVRI_VSP_STATE: this.state,
      ...this.extraEnv,
    }
  }

  async start() {
    await fsp.mkdir(path.join(this.home, 'tmp'), { recursive: true })
    await fsp.mkdir(path.join(this.home, 'run'), { recursive: true, mode: 0o700 })
    const log = fs.openSync(path.join(this.state, 'log'), 'a')

    // -displayfd: Xvfb picks a free display number and writes it to fd 3.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', log, log, 'pipe'],
    })
    this.children.push(xvfb)
    const number = await new Promise((resolve, reject) => {
      let text = ''
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk
        if (text.includes('\n')) resolve(text.trim())
      })
      xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code}) before it had a display`)))
      setTimeout(() => reject(new Error('Xvfb did not report a display within 10 s')), 10_000).unref()
    })
    this.display = `:${number}`

    const port = await freePort()
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: this.env(),
      stdio: ['ignore', log, log],
    })
    this.children.push(driver)
    await waitFor(() => canConnect(port), { what: 'WebKitWebDriver to listen' })

    this.client = await WebDriver.newSession({
      hostname: '127.0.0.1',
      port,
      path: '/',
      logLevel: 'silent',
      connectionRetryCount: 0,
      capabilities: {
        'wdio:enforceWebDriverClassic': true,
        'webkitgtk:browserOptions': { binary: launcher, args: [] },
      },
    })
    await waitFor(
      () => this.client.executeScript('return document.readyState === "complete" && !!window.__MOVRI_VSP__', []),
      { what: 'the page and its bridge' },
    )
  }

  // The application's process id (not the driver's, nor the launcher's).
  pid() {
    const text = readIfExists(path.join(this.state, 'pid'))
    return text ? Number(text) : null
  }

  // The exit status once the application has ended, else null.
  exitStatus() {
    const text = readIfExists(path.join(this.state, 'status'))
    return text ? Number(text) : null
  }

  async waitForExit(timeout = 15_000) {
    return waitFor(() => this.exitStatus() !== null, { timeout, what: 'the application to exit' }).then(() =>
      this.exitStatus(),
    )
  }

  // Closes the window from the page, as the interface does, and waits for
  // the application to end; returns its exit status. (The close call's own
  // answer may never reach the driver: the window is gone first.)
  async closeFromPage() {
    await this.client.executeScript('window.__MOVRI_VSP__.close(); return true', []).catch(() => {})
    return this.waitForExit()
  }

  log() {
    return readIfExists(path.join(this.state, 'log')) ?? ''
  }

  // Runs fn(...args) in the page (fn may be async); returns its value or
  // throws PageError with the page's error text.
  async page(fn, ...args) {
    const outcome = await this.client.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       Promise.resolve()
         .then(() => (${fn}).apply(null, args))
         .then((value) => done({ ok: true, value: value === undefined ? null : value }),
               (error) => done({ ok: false, failure: error instanceof Error ? error.message : error }));`,
      args,
    )
    // (Not "error": the WebDriver client takes any result with that key for a driver error.)
    if (!outcome.ok)
      throw new PageError(typeof outcome.failure === 'string' ? outcome.failure : JSON.stringify(outcome.failure))
    return outcome.value
  }

  // A command through window.__MOVRI_VSP__.invoke, as the interface calls it.
  invoke(command, args = {}) {
    return this.page((c, a) => window.__MOVRI_VSP__.invoke(c, a), command, args)
  }

  // Subscribes in the page; received(id) then lists {at, event, payload}.
  listen(event) {
    return this.page(async (name) => {
      const record = (window.__e2eEvents ??= { next: 1, logs: {}, stops: {} })
      const id = String(record.next++)
      record.logs[id] = []
      record.stops[id] = await window.__MOVRI_VSP__.listen(name, (e) =>
        record.logs[id].push({ at: Date.now(), event: e.event, payload: e.payload, keys: Object.keys(e) }),
      )
      return id
    }, event)
  }

  received(id) {
    return this.page((i) => window.__e2eEvents.logs[i], id)
  }

  unlisten(id) {
    return this.page((i) => window.__e2eEvents.stops[i](), id)
  }

  async screenshot(name) {
    const folder = path.join(artifacts, 'screenshots')
    await fsp.mkdir(folder, { recursive: true })
    const file = path.join(folder, `${name}.png`)
    // Two animation frames: whatever the page just changed has been painted.
    await this.page(() => new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))))
    // The session's first snapshot can be a frame from the page's start
    // (seen with the new-pair dialog open for seconds): it is thrown away.
    // The page is painted directly, without compositing, and the driver's
    // snapshot waits for the next paint: a still page would never answer. A
    // one-pixel dot changes by an invisible step every frame meanwhile.
    await this.page(() => {
      const dot = document.createElement('div')
      dot.id = 'e2e-repaint'
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647'
      document.body.append(dot)
      let odd = false
      const repaint = () => {
        odd = !odd
        dot.style.background = `rgba(128,128,128,${odd ? 0.004 : 0.008})`
        window.__e2eRepaint = requestAnimationFrame(repaint)
      }
      repaint()
    })
    try {
      if (!this.snapshotTaken) await this.client.takeScreenshot()
      this.snapshotTaken = true
      await fsp.writeFile(file, Buffer.from(await this.client.takeScreenshot(), 'base64'))
    } finally {
      await this.page(() => {
        cancelAnimationFrame(window.__e2eRepaint)
        document.getElementById('e2e-repaint')?.remove()
      })
    }
    return file
  }

  // Ends the session, the application (if still running), the driver and
  // the display. The home folder stays for a later start.
  async quit() {
    if (this.client) {
      await this.client.deleteSession().catch(() => {})
      this.client = null
    }
    const pid = this.pid()
    if (pid && this.exitStatus() === null) {
      await waitFor(() => this.exitStatus() !== null, { timeout: 5000 }).catch(() => {
        try {
          process.kill(pid, 'SIGKILL')
        } catch {}
      })
    }
    for (const child of this.children.reverse()) await stop(child)
    this.children = []
    await fsp.mkdir(path.join(artifacts, 'logs'), { recursive: true })
    await fsp.writeFile(path.join(artifacts, 'logs', `${this.name}.log`), this.log())
    await fsp.rm(this.state, { recursive: true, force: true })
  }
}

function readIfExists(file) {
  try {
    return fs.readFileSync(file, 'utf8').trim()
  } catch {
    return null
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

export function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1')
    socket.on('connect', () => {
      socket.destroy()
      resolve(true)
    })
    socket.on('error', () => resolve(false))
  })
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return
  const exited = new Promise((resolve) => child.once('exit', resolve))
  child.kill('SIGTERM')
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
  await exited
  clearTimeout(timer)
}
