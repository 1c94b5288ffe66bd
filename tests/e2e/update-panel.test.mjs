// The update panel in the real window against a release server on loopback.
//
// It runs a test build of the application whose built-in release address
// points at 127.0.0.1 (the shipped build reads no override). CTest makes it
// first (e2e_build_release_on_loopback); by hand:
//
//   cmake -S . -B build/tests/e2e/release-on-loopback -DMOVRI_UPDATE_BASE_URL=http://127.0.0.1:28471
//   cmake --build build/tests/e2e/release-on-loopback --target movri-vsp
//
// The server listens on the port that build was configured with. The desktop
// opener is a recording stand-in for xdg-open, first on the PATH.

import assert from 'node:assert/strict'
import crypto from 'node:crypto'
import fs from 'node:fs'
import fsp from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { fileURLToPath } from 'node:url'
import { startApp, waitFor } from './harness.mjs'
import { click } from './page.mjs'
import { startReleaseServer } from './release-server.mjs'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const testBuild = process.env.MOVRI_VSP_UPDATE_TEST_BUILD ?? path.join(repo, 'build/tests/e2e/release-on-loopback')
const CLOCK = '\\d\\d:\\d\\d:\\d\\d'

// A setting as the test build was configured with it.
function configured(name) {
  const cache = path.join(testBuild, 'CMakeCache.txt')
  if (!fs.existsSync(cache)) {
    throw new Error(`no test build in ${testBuild}: configure it with -DMOVRI_UPDATE_BASE_URL=http://127.0.0.1:<port>`)
  }
  const line = fs.readFileSync(cache, 'utf8').split('\n').find((entry) => entry.startsWith(`${name}:`))
  if (!line) throw new Error(`${name} is not set in ${cache}`)
  return line.slice(line.indexOf('=') + 1)
}

// What the panel shows, read from the page.
function panel(app) {
  return app.page(() => {
    const root = document.querySelector('[data-update-status]')
    if (!root) return null
    const text = (selector) => root.querySelector(selector)?.textContent.trim() ?? null
    return {
      status: root.dataset.updateStatus,
      line: text('[data-update-line]'),
      tooltip: root.querySelector('[data-update-line]').getAttribute('title'),
      // Some of the line's text is out of sight (cut off, or past its width).
      cut: (({ scrollWidth, clientWidth, scrollHeight, clientHeight }) => scrollWidth > clientWidth + 1 || scrollHeight > clientHeight + 1)(
        root.querySelector('[data-update-line]'),
      ),
      actions: [...root.querySelectorAll('[data-update-action]')].map((button) => button.dataset.updateAction),
      bar: root.querySelector('[data-update-progress] > div')?.style.width ?? null,
      path: text('[data-update-path]'),
      hint: text('[data-update-hint]'),
      toast: document.querySelector('[data-toast]')?.textContent.trim() ?? null,
    }
  })
}

async function waitForStatus(app, status, timeout = 15_000) {
  return waitFor(
    async () => {
      const shown = await panel(app)
      return shown?.status === status && shown
    },
    { timeout, interval: 50, what: `the update panel to show "${status}"` },
  )
}

const sha256Of = async (file) => crypto.createHash('sha256').update(await fsp.readFile(file)).digest('hex')

describe('update panel', () => {
  const base = configured('MOVRI_UPDATE_BASE_URL')
  const site = configured('MOVRI_SITE_URL')
  const program = path.join(testBuild, 'app/movri-vsp')
  let server
  let app
  let openerRecord
  let downloads

  const manifestRequests = () => server.requests.filter((request) => request.url.startsWith('/upgrade/'))
  const opened = () => (fs.existsSync(openerRecord) ? fs.readFileSync(openerRecord, 'utf8').split('\n').filter(Boolean) : [])
  const toggleMenu = () => click(app, '[data-app-info] > button')

  before(async () => {
    const { hostname, port } = new URL(base)
    assert.equal(hostname, '127.0.0.1', 'the test build must ask a release server on loopback')
    server = await startReleaseServer(Number(port))

    const standIns = await fsp.mkdtemp(path.join(os.tmpdir(), 'movri-vsp-opener-'))
    openerRecord = path.join(standIns, 'opened')
    await fsp.writeFile(path.join(standIns, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openerRecord}'\n`, {
      mode: 0o755,
    })
    process.env.PATH = `${standIns}:${process.env.PATH}`

    app = await startApp({ name: 'update-panel', program })
    downloads = path.join(app.home, '.cache/com.movri.vsp/movri-updates')
    // The first screenshot of a session is slow; taking it now keeps the
    // later ones inside the 6 s of the panel's toasts.
    await app.screenshot('update-menu-closed')
  })

  after(async () => {
    await app?.quit()
    await server?.close()
  })

  it('finds a newer release by itself on the first opening of the menu', async () => {
    server.publish({ version: '0.2.0', fileName: 'movri-vsp%200.2.0_amd64.deb', note: '更快的桥接\n修复若干问题' })
    await toggleMenu()
    const shown = await waitForStatus(app, 'available')
    assert.equal(shown.line, '发现新版本 0.2.0')
    assert.deepEqual(shown.actions, ['download', 'page'])
    assert.equal(shown.toast, '发现新版本 0.2.0,可从菜单更新')
    assert.equal(manifestRequests().length, 1)
    assert.equal(manifestRequests()[0].url, '/upgrade/movri-vsp-stable.json')
    assert.equal(manifestRequests()[0].headers['user-agent'], 'movri-update/movri-vsp')
    await app.screenshot('update-available')
  })

  it('downloads the package with the bar moving, then shows it verified', { timeout: 60_000 }, async () => {
    await click(app, '[data-update-action="download"]')
    const widths = new Set()
    const ready = await waitFor(
      async () => {
        const shown = await panel(app)
        if (shown.status === 'downloading') {
          assert.match(shown.line, /^下载中 \d+%$/)
          widths.add(shown.bar)
          if (widths.size === 3) await app.screenshot('update-downloading')
        }
        return shown.status !== 'downloading' && shown
      },
      { timeout: 45_000, interval: 50, what: 'the download to end' },
    )
    assert.equal(ready.status, 'ready', `the download ended with: ${ready.line}`)
    const moving = [...widths].filter((width) => width !== '0%' && width !== '99%')
    assert.ok(moving.length >= 2, `the bar showed only ${[...widths].join(', ')}`)
    for (const width of widths) assert.ok(parseInt(width, 10) <= 99, `the bar reached ${width} before the end`)

    assert.equal(ready.line, '下载完成 · 校验通过')
    assert.deepEqual(ready.actions, ['reveal', 'page'])
    assert.match(ready.hint, /^关闭本应用后,用新包替换旧版本/)
    // The address's escaped space is decoded, then dropped by the core's name cleaning.
    const saved = path.join(downloads, 'movri-vsp0.2.0_amd64.deb')
    assert.equal(ready.path, saved)
    assert.equal(await sha256Of(saved), server.packageSha256)
    assert.deepEqual(await fsp.readdir(downloads), ['movri-vsp0.2.0_amd64.deb'])
    await app.screenshot('update-ready')
  })

  it('shows the package in its folder and opens the download page through the desktop opener', async () => {
    await click(app, '[data-update-action="reveal"]')
    await waitFor(() => opened().length === 1, { what: 'the opener to show the folder' })
    await click(app, '[data-update-action="page"]')
    await waitFor(() => opened().length === 2, { what: 'the opener to open the page' })
    assert.deepEqual(opened(), [downloads, `${site}/software/movri-vsp`])
    assert.equal((await panel(app)).status, 'ready')
  })

  it('starts fresh on the next opening without checking again within a day', async () => {
    await toggleMenu()
    await waitFor(async () => (await panel(app)) === null, { what: 'the panel to close with the menu' })
    await toggleMenu()
    const shown = await waitForStatus(app, 'idle')
    assert.match(shown.line, new RegExp(`^上次检查 ${CLOCK},可再次检查$`))
    assert.deepEqual(shown.actions, ['check'])
    assert.equal(manifestRequests().length, 1)
    await app.screenshot('update-last-check')
  })

  it('refuses a package whose digest is wrong, and offers Retry', { timeout: 60_000 }, async () => {
    const published = 'ab'.repeat(32)
    server.publish({ version: '0.3.0', fileName: 'movri-vsp_0.3.0_amd64.deb', sha256: published })
    await click(app, '[data-update-action="check"]')
    await waitForStatus(app, 'available')
    await click(app, '[data-update-action="download"]')
    const shown = await waitForStatus(app, 'failed', 45_000)
    const failure = `sha256 校验失败: 期望 ${published}, 实得 ${server.packageSha256}`
    assert.equal(shown.line, failure)
    assert.equal(shown.tooltip, failure)
    assert.equal(shown.cut, false, 'the failure is read whole, wrapped in the menu')
    assert.deepEqual(shown.actions, ['retry'])
    assert.deepEqual(await fsp.readdir(downloads), ['movri-vsp0.2.0_amd64.deb'])
    await app.screenshot('update-failed')
  })

  it('shows "latest" and "no release" answers on their lines', async () => {
    server.publish({ version: '0.1.9' })
    await click(app, '[data-update-action="retry"]')
    const latest = await waitForStatus(app, 'latest')
    assert.match(latest.line, new RegExp(`^已是最新版本 · 0\\.1\\.9 \\(${CLOCK}\\)$`))
    assert.equal(latest.toast, '已是最新版本 0.1.9')
    await app.screenshot('update-latest')

    server.answerNoRelease()
    await click(app, '[data-update-action="check"]')
    const none = await waitForStatus(app, 'none')
    assert.equal(none.line, '暂无可用发布')
    assert.deepEqual(none.actions, ['check'])
    await app.screenshot('update-none')
  })
})
