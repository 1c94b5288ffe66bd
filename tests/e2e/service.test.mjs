// The window as a client of the user's service: pairs made in the window
// live in the service and outlive the window, pairs a script makes appear in
// it, a removal in the window is a removal for everyone; while the service
// is gone the window says so and keeps its last list, and it picks the pairs
// up again when the service is back. Without a service, the window hands its
// pairs over on request, under the same names and links.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, test } from 'node:test'
import { promisify } from 'node:util'
import { binary, makeHome, startApp, waitFor } from './harness.mjs'
import { KEY, click, focused, press, shown, textOf } from './page.mjs'
import { expectCarries } from './carries.mjs'
import { openSerial } from './serial-program.mjs'

const programs = path.dirname(binary)
const pty = (name) => ({ command: { provider: 'pty', name, port_a: null, port_b: null } })

const windows = []
const services = []

after(async () => {
  for (const app of windows) await app.quit()
  for (const service of services) if (service.exitCode === null) service.kill('SIGKILL')
})

function userEnv(home) {
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: home,
    XDG_RUNTIME_DIR: path.join(home, 'run'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
  }
}

function socketOf(home) {
  return path.join(home, 'run', 'movri-vsp', 'control.sock')
}

async function startService(home) {
  fs.mkdirSync(path.join(home, 'run'), { recursive: true, mode: 0o700 })
  const service = spawn(path.join(programs, 'movri-vsp-headless'), ['--serve'], {
    env: userEnv(home),
    stdio: ['ignore', 'ignore', 'inherit'],
  })
  services.push(service)
  await waitFor(() => fs.existsSync(socketOf(home)), { what: 'the service to listen' })
  return service
}

async function ctl(home, ...args) {
  const { stdout } = await promisify(execFile)(path.join(programs, 'movri-vsp-ctl'), args, { env: userEnv(home) })
  return stdout
}

async function listed(home) {
  return JSON.parse(await ctl(home, 'list', '--json'))
}

async function open(home, name) {
  const app = await startApp({ name, home })
  windows.push(app)
  return app
}


// The window remembers its language and theme: each toggle is pressed only
// when the look differs.
async function setLook(app, locale, theme) {
  const look = () => app.page(() => [document.querySelector('[data-locale-toggle]').textContent.trim() === 'EN' ? 'zh' : 'en', document.documentElement.classList.contains('dark') ? 'dark' : 'light'])
  const [nowLocale, nowTheme] = await look()
  if (nowLocale !== locale) await click(app, '[data-locale-toggle]')
  if (nowTheme !== theme) await click(app, '[data-theme-toggle]')
  assert.deepEqual(await look(), [locale, theme])
}

test('with a service running, the window shows and manages its pairs, which outlive the window', async () => {
  const home = await makeHome()
  const service = await startService(home)
  let app = await open(home, 'service-window')
  await waitFor(async () => (await textOf(app, '[data-pairs-home]')) === '端口对由后台服务保管', {
    what: 'the status bar to say the pairs live in the service',
  })
  assert.equal(await shown(app, '[data-keep-ports]'), false)

  // Made in the window: it is the service's.
  const kept = await app.invoke('vsp_create_pair', pty('kept'))
  assert.ok((await listed(home)).some((pair) => pair.id === kept.id))

  // Made by a script: in the window's list within a second, saved mark and all.
  const asked = Date.now()
  await ctl(home, 'create', 'scripted', '--save')
  await waitFor(() => shown(app, '[data-pair-id="pty-scripted"] [data-card-saved]'), {
    timeout: 1500,
    interval: 50,
    what: 'the scripted pair in the window',
  })
  assert.ok(Date.now() - asked < 1500)

  // Saved from the window: the CLI says so.
  await click(app, '[data-pair-id="pty-kept"]')
  await click(app, '[data-saved-switch]')
  await waitFor(async () => (await listed(home)).find((pair) => pair.id === kept.id)?.saved === true, {
    what: 'the saved switch to reach the service',
  })
  await waitFor(() => shown(app, '[data-pair-id="pty-kept"] [data-card-saved]'))
  await setLook(app, 'zh', 'dark')
  await app.screenshot('service-attached-zh-dark')
  await setLook(app, 'en', 'light')
  await app.screenshot('service-attached-en-light')

  // Removed in the window: gone for the CLI too.
  await click(app, '[data-pair-id="pty-scripted"]')
  await click(app, '[data-delete-pair]')
  await click(app, '[data-delete-pair][data-armed]')
  await waitFor(async () => !(await listed(home)).some((pair) => pair.id === 'pty-scripted'), {
    what: 'the removal to reach the service',
  })

  // The window closes; the pair it made stays, and carries bytes.
  assert.equal(await app.closeFromPage(), 0)
  const after = (await listed(home)).find((pair) => pair.id === kept.id)
  assert.ok(after, 'the pair made in the window outlives it')
  await expectCarries(after)

  // The service killed: the banner, the last list greyed; back: the saved pairs return.
  app = await open(home, 'service-window-again')
  await waitFor(() => shown(app, '[data-pair-id="pty-kept"] [data-card-saved]'))
  service.kill('SIGKILL')
  await waitFor(() => shown(app, '[data-service-banner]'), { what: 'the banner for the service gone' })
  assert.equal(await shown(app, '[data-stale] [data-pair-id="pty-kept"] [data-card-saved]'), true)
  await setLook(app, 'zh', 'dark')
  await app.screenshot('service-lost-zh-dark')
  await setLook(app, 'en', 'light')
  await app.screenshot('service-lost-en-light')
  await assert.rejects(app.invoke('vsp_list_pairs'), /not reachable/)

  await startService(home)
  await waitFor(async () => !(await shown(app, '[data-service-banner]')), { what: 'the banner to go' })
  await waitFor(() => shown(app, '[data-pair-id="pty-kept"] [data-card-saved]'), {
    what: 'the saved pair back in the list',
  })
  assert.equal(await shown(app, '[data-stale]'), false)
  await app.screenshot('service-back-en-light')
  await expectCarries((await listed(home)).find((pair) => pair.id === kept.id))
})

test('without a service, the window hands its pairs to one it starts, under the same names and links', async () => {
  const home = await makeHome()
  const app = await open(home, 'service-move')
  await waitFor(async () => (await textOf(app, '[data-pairs-home]')) === '端口对随本窗口关闭', {
    what: 'the status bar to say the pairs live in the window',
  })
  const pair = await app.invoke('vsp_create_pair', pty('moving'))
  // It goes as it runs: paced, and with its traffic monitor recording.
  await app.invoke('vsp_set_pacing', { id: pair.id, on: true })
  await app.invoke('vsp_monitor_start', { id: pair.id, capacity: 8192 })
  // And with its taps: the second of A's (the first removed) and a read-only one on B.
  for (const side of ['a', 'a', 'b']) await app.invoke('vsp_share', { id: pair.id, side, read_only: side === 'b' })
  await app.invoke('vsp_unshare', { id: pair.id, tap: 'moving-a-tap1' })
  const program = await openSerial(pair.port_a, { baudrate: 9600 })
  await setLook(app, 'en', 'light')
  await app.screenshot('service-window-en-light')

  await click(app, '[data-keep-ports]')
  await waitFor(async () => (await textOf(app, '[data-pairs-home]')) === 'Pairs live in the service', {
    timeout: 15_000,
    what: 'the pairs to move to the service',
  })
  assert.equal(await textOf(app, '[data-toast]'), 'Now kept by the service, under the same names and links: moving')
  await setLook(app, 'zh', 'dark')
  await app.screenshot('service-moved-zh-dark')
  await program.close()

  const moved = (await listed(home)).find((entry) => entry.id === pair.id)
  assert.deepEqual([moved.port_a, moved.port_b], [pair.port_a, pair.port_b])
  // Asked through the window, which now goes through the service.
  const serial = (await app.invoke('vsp_serial_state')).find((state) => state.id === pair.id)
  assert.equal(serial.pacing, true)
  const monitor = (await app.invoke('vsp_monitor_status')).find((status) => status.id === pair.id)
  assert.deepEqual([monitor.recording, monitor.capacity], [true, 8192])
  const taps = (await app.invoke('vsp_taps')).filter((tap) => tap.pair === pair.id)
  assert.deepEqual(
    taps.map((tap) => [tap.id, tap.side, tap.read_only]),
    [
      ['moving-a-tap2', 'a', false],
      ['moving-b-tap1', 'b', true],
    ],
  )
  const onTap = await openSerial(taps[0].link, { baudrate: 9600 })
  await onTap.close()
  // A program reopens the link it knew and talks through the service's pair.
  const again = await openSerial(pair.port_a, { baudrate: 9600 })
  await again.close()
  await expectCarries(moved)

  // The window closes; the service keeps the pair.
  assert.equal(await app.closeFromPage(), 0)
  await expectCarries((await listed(home)).find((entry) => entry.id === pair.id))
  const pid = Number(fs.readFileSync(path.join(home, 'run', 'movri-vsp', 'control.lock'), 'utf8').trim())
  process.kill(pid, 'SIGTERM')
  await waitFor(() => !fs.existsSync(socketOf(home)), { what: 'the started service to end' })
  assert.equal(fs.existsSync(pair.port_a), false, 'the service removed its links at its end')
})

test('while the service is gone nothing says its pairs run, what needs it says why it is off, and the banner starts it again', async () => {
  const home = await makeHome()
  const service = await startService(home)
  const app = await open(home, 'service-gone')
  // Saved, so the service makes it again when it is back.
  await app.invoke('vsp_create_pair', pty('watched'))
  await app.invoke('vsp_save_pair', { id: 'pty-watched', saved: true })
  await waitFor(() => shown(app, '[data-pair-id="pty-watched"] [data-card-saved]'), { what: 'the pair in the list' })
  await click(app, '[data-pair-id="pty-watched"]')
  await waitFor(() => shown(app, '[data-detail="pty-watched"]'), { what: 'its details' })
  service.kill('SIGKILL')
  await waitFor(() => shown(app, '[data-service-banner]'), { what: 'the banner for the service gone' })

  // Each action that needs the service: the element that is disabled, the one with the tooltip.
  const actions = [
    ['[data-new-pair]', '[data-new-pair]'],
    ['[data-card-delete]', '[data-card-delete]'],
    ['[data-delete-pair]', '[data-delete-pair]'],
    ['[data-saved-switch] input', '[data-saved-switch]'],
    ['[data-pacing] input', '[data-pacing]'],
    ['[data-monitor-switch]', '[data-monitor-switch]'],
  ]
  for (const [locale, theme, unknown, reason] of [
    ['zh', 'dark', '状态未知', '后台服务已停止，启动后才能使用'],
    ['en', 'light', 'State unknown', 'The service is stopped; start it to use this'],
  ]) {
    await setLook(app, locale, theme)
    const seen = await app.page((list) => ({
      card: document.querySelector('[data-pair-id="pty-watched"] .stats')?.textContent.trim(),
      detail: document.querySelector('[data-detail] .title-row .state')?.textContent.trim(),
      bar: document.querySelector('[data-bar-state]')?.textContent.replace(/\s+/g, ' ').trim(),
      green: document.querySelectorAll('[data-pair-id] .dot-ok, [data-detail] .dot-ok, [data-bar-state] .dot-ok').length,
      actions: list.map(([off, tip]) => [off, document.querySelector(off)?.disabled, document.querySelector(tip)?.title]),
    }), actions)
    assert.deepEqual(seen, {
      card: unknown,
      detail: unknown,
      bar: `${unknown} · PTY`,
      green: 0,
      actions: actions.map(([off]) => [off, true, reason]),
    })
    await app.screenshot(`service-gone-${theme}-${locale}`)
  }

  // The banner's button starts the service as "Keep after closing" would, from
  // the keyboard too; the window goes through it at once.
  await app.page(() => document.activeElement?.blur())
  for (let count = 0; count < 10 && (await focused(app)) !== '[data-service-start]'; count++) await press(app, KEY.tab)
  assert.equal(await focused(app), '[data-service-start]')
  await press(app, KEY.enter)
  await waitFor(async () => !(await shown(app, '[data-service-banner]')), { timeout: 15_000, what: 'the service to be back' })
  await waitFor(async () => (await textOf(app, '[data-bar-state]')) === 'Active · PTY', { what: 'the state known again' })
  assert.equal(await app.page(() => document.querySelector('[data-delete-pair]').disabled), false)
  assert.equal(await textOf(app, '[data-pairs-home]'), 'Pairs live in the service')
  assert.equal(await focused(app), '[data-pair-id="pty-watched"]', 'the focus went on from the banner to the list')
  await app.screenshot('service-started-again-en-light')

  assert.equal(await app.closeFromPage(), 0)
  const pid = Number(fs.readFileSync(path.join(home, 'run', 'movri-vsp', 'control.lock'), 'utf8').trim())
  process.kill(pid, 'SIGTERM')
  await waitFor(() => !fs.existsSync(socketOf(home)), { what: 'the started service to end' })
})
