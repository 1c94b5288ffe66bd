import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { installFakeBridge, type Answer, type FakeBridge } from '../testing/fakeBridge'
import { t } from '../texts'
import { lastCheckKey } from './updateRelease'
import { TOAST_SHOWN_MS, useUpdateCheck, type UpdateStatus } from './useUpdateCheck'

const NOW = new Date(2024, 4, 6, 7, 8, 9).getTime()
const DAY = 86_400_000
const KEY = lastCheckKey('movri-vsp')
const SUM = 'ab'.repeat(32)

const available = (files: Record<string, unknown> = { linux: { url: 'https://dl.example/movri-vsp_0.2.0.deb', sha256: SUM } }) =>
  () => ({ state: 'available', manifest: { version: '0.2.0', pubDate: null, note: 'Fixes\n  things', files } })

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((yes, no) => {
    resolve = yes
    reject = no
  })
  return { promise, resolve, reject }
}

// Lets every pending promise chain run to its end without moving the clock.
async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

let fake: FakeBridge
let warn: ReturnType<typeof vi.spyOn>

function openPanel(answers: Record<string, Answer> = {}) {
  Object.assign(fake.answers, answers)
  const scope = effectScope()
  const panel = scope.run(() => useUpdateCheck({ product: 'movri-vsp', t: (key, values) => t('en', key, values) }))!
  return { ...panel, close: () => scope.stop() }
}

// A panel brought to `status` through the real transitions.
async function panelAt(status: UpdateStatus, answers: Record<string, Answer> = {}) {
  const outcome: Record<string, Answer> = {
    idle: () => ({ state: 'latest' }),
    latest: () => ({ state: 'latest' }),
    none: () => ({ state: 'no_release' }),
    failed: () => ({ state: 'invalid', reason: 'HTTP 503' }),
  }
  const opened = openPanel({ update_check: outcome[status] ?? available(), ...answers })
  if (status === 'idle') return opened
  await opened.check()
  if (status === 'ready') await opened.download()
  expect(opened.panel.status).toBe(status)
  return opened
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  vi.setSystemTime(NOW)
  localStorage.setItem(KEY, String(NOW - 1000))
  fake = installFakeBridge({
    update_platform: () => 'linux',
    update_download: () => '/home/u/.cache/com.movri.vsp/movri-updates/movri-vsp_0.2.0.deb',
    update_reveal: () => null,
    update_open: () => null,
    update_apply: () => null,
  })
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  localStorage.clear()
  delete window.__MOVRI_VSP__
})

describe('the update panel', () => {
  it.each(['idle', 'latest', 'none', 'failed'] as const)('starts a check from %s', async (status) => {
    const { panel, check } = await panelAt(status)
    const answer = deferred<unknown>()
    fake.answers.update_check = () => answer.promise
    void check()
    expect(panel.status).toBe('checking')
    expect(panel.error).toBe('')
    answer.resolve({ state: 'latest' })
    await settle()
    expect(panel.status).toBe('latest')
  })

  it.each([
    ['available', 'available', available(), 'New version 0.2.0 - update from the info menu', 'warn'],
    ['latest', 'latest', () => ({ state: 'latest' }), "You're on the latest version 0.1.9", 'ok'],
    ['no_release', 'none', () => ({ state: 'no_release' }), 'No release published', 'ok'],
    ['invalid', 'failed', () => ({ state: 'invalid', reason: 'HTTP 503' }), '', 'ok'],
    ['with a rejection', 'failed', () => { throw '网络失败: refused' }, '', 'ok'],
  ])('moves a loud check answered %s to %s with its toast', async (_, status, answer, toast, tone) => {
    const { panel, check } = openPanel({ update_check: answer })
    await check()
    expect(panel.status).toBe(status)
    expect([panel.toast, panel.toastTone]).toEqual([toast, tone])
    expect(fake.callsOf('update_check')).toEqual([{ product: 'movri-vsp', channel: 'stable', current: '0.1.9' }])
  })

  it.each([
    [{ state: 'invalid', reason: 'HTTP 503' }, 'HTTP 503'],
    [{ state: 'invalid' }, 'invalid'],
    [{ state: 'strange' }, 'invalid'],
  ])('shows the reason of %j loudly and only warns when silent', async (outcome, text) => {
    const loud = openPanel({ update_check: () => outcome })
    await loud.check()
    expect([loud.panel.status, loud.panel.error]).toEqual(['failed', text])

    const silent = openPanel()
    await silent.check(true)
    expect([silent.panel.status, silent.panel.toast]).toEqual(['idle', ''])
    expect(warn).toHaveBeenLastCalledWith(`[update] ${text}`)
  })

  it('fails a check whose platform query or file name fails, loudly or silently', async () => {
    for (const [answers, text] of [
      [{ update_check: available(), update_platform: () => { throw 'no platform' } }, 'no platform'],
      [{
        update_check: available({ linux: { url: 'https://dl.example/bad%E7.deb', sha256: SUM } }),
        update_platform: () => 'linux',
      }, 'URI malformed'],
    ] as const) {
      const loud = openPanel(answers)
      await loud.check()
      expect([loud.panel.status, loud.panel.error]).toEqual(['failed', text])
      const silent = openPanel(answers)
      await silent.check(true)
      expect(silent.panel.status).toBe('idle')
      expect(warn).toHaveBeenLastCalledWith(`[update] ${text}`)
    }
  })

  it('shows a silent latest or none without a toast, but a silent find with one', async () => {
    for (const [answer, status, toast] of [
      [() => ({ state: 'latest' }), 'latest', ''],
      [() => ({ state: 'no_release' }), 'none', ''],
      [available(), 'available', 'New version 0.2.0 - update from the info menu'],
    ] as const) {
      const { panel, check } = openPanel({ update_check: answer })
      await check(true)
      expect([panel.status, panel.toast]).toEqual([status, toast])
    }
  })

  it('sends 0.0.0 when the application version is unknown', async () => {
    window.__MOVRI_VSP__!.version = () => Promise.reject(new Error('no version'))
    const { panel, check } = openPanel({ update_check: () => ({ state: 'latest' }) })
    await check()
    expect(fake.callsOf('update_check')[0].current).toBe('0.0.0')
    expect(panel.currentVersion).toBe('0.0.0')
  })

  it('stores the time of every answered check, and only of answered ones', async () => {
    localStorage.removeItem(KEY)
    const failing = openPanel({ update_check: () => { throw 'down' } })
    await failing.check()
    expect(localStorage.getItem(KEY)).toBeNull()
    expect(failing.panel.lastCheckClock).toBe('')

    vi.setSystemTime(NOW + 5000)
    const answered = openPanel({ update_check: () => ({ state: 'invalid', reason: 'x' }) })
    await answered.check()
    expect(localStorage.getItem(KEY)).toBe(String(NOW + 5000))
    expect([answered.panel.lastCheck, answered.panel.lastCheckClock]).toEqual([NOW + 5000, '07:08:14'])
  })

  it.each([
    ['never checked', null, true],
    ['checked a day and a millisecond ago', String(NOW - DAY - 1), true],
    ['checked exactly a day ago', String(NOW - DAY), false],
    ['checked an hour ago', String(NOW - 3_600_000), false],
  ])('checks silently on opening when %s: %s', async (_, stored, checks) => {
    if (stored === null) localStorage.removeItem(KEY)
    else localStorage.setItem(KEY, stored)
    const { panel, start } = openPanel({ update_check: () => ({ state: 'latest' }) })
    expect(panel.lastCheck).toBe(stored === null ? 0 : Number(stored))
    start()
    await settle()
    expect(fake.callsOf('update_check').length).toBe(checks ? 1 : 0)
    expect(panel.status).toBe(checks ? 'latest' : 'idle')
    expect(panel.toast).toBe('')
  })

  it('ignores a check while checking or downloading', async () => {
    const answer = deferred<unknown>()
    const { check, download } = openPanel({ update_check: () => answer.promise })
    void check()
    void check()
    answer.resolve(available()())
    await settle()
    fake.answers.update_download = () => new Promise(() => {})
    void download()
    await settle()
    await check()
    expect(fake.callsOf('update_check').length).toBe(1)
  })

  it('takes the release of this platform with its note', async () => {
    const { panel } = await panelAt('available', {
      update_check: available({
        win64: { url: 'https://dl.example/w.exe', sha256: 'ff'.repeat(32) },
        linux: { url: 'https://dl.example/r/Movri%20VSP.deb', sha256: SUM },
      }),
    })
    expect(panel).toMatchObject({
      foundVersion: '0.2.0', note: 'Fixes\n  things', platform: 'linux',
      fileUrl: 'https://dl.example/r/Movri%20VSP.deb', fileSha256: SUM, fileName: 'Movri VSP.deb',
    })
  })

  it.each([
    ['no files', undefined],
    ['null files', null],
    ['no file for this platform', { mac: { url: 'https://dl.example/m.zip', sha256: SUM } }],
  ])('offers no download with %s', async (_, files) => {
    const { panel, download } = await panelAt('available', {
      update_check: () => ({ state: 'available', manifest: { version: '0.2.0', files } }),
    })
    expect([panel.fileUrl, panel.fileName]).toEqual(['', ''])
    await download()
    expect(panel.status).toBe('available')
    expect(fake.callsOf('update_download')).toEqual([])
  })

  it('refuses to download a file without a checksum', async () => {
    const { panel, download } = await panelAt('available', {
      update_check: available({ linux: { url: 'https://dl.example/a.deb', sha256: null } }),
    })
    await download()
    expect([panel.status, panel.error]).toEqual(['failed', 'This release has no checksum; use the download page'])
    expect(fake.callsOf('update_download')).toEqual([])
  })

  it('downloads with the bar held at 99 % until the command returns', async () => {
    const answer = deferred<string>()
    const { panel, download } = await panelAt('available', { update_download: () => answer.promise })
    void download()
    await settle()
    expect([panel.status, panel.progress]).toEqual(['downloading', 0])
    expect(fake.callsOf('update_download')).toEqual([
      { url: 'https://dl.example/movri-vsp_0.2.0.deb', sha256: SUM, filename: 'movri-vsp_0.2.0.deb' },
    ])
    for (const [downloaded, total, percent] of [[250, 1000, 25], [999, 1000, 99], [999, 0, 99], [1000, 1000, 99]]) {
      fake.emit('update:progress', { downloaded, total })
      expect(panel.progress).toBe(percent)
    }
    expect(panel.status).toBe('downloading')
    answer.resolve('/cache/movri-vsp_0.2.0.deb')
    await settle()
    expect([panel.status, panel.progress, panel.savedPath]).toEqual(['ready', 100, '/cache/movri-vsp_0.2.0.deb'])
    fake.emit('update:progress', { downloaded: 10, total: 1000 })
    expect(panel.progress).toBe(100)
  })

  it('names the file after the product and version when the address ends in "/"', async () => {
    const { download } = await panelAt('available', {
      update_check: available({ linux: { url: 'https://dl.example/latest/', sha256: SUM } }),
    })
    await download()
    expect(fake.callsOf('update_download')[0].filename).toBe('movri-vsp-0.2.0')
  })

  it('fails a download with its text, and Retry then checks again', async () => {
    const { panel, download, check } = await panelAt('available', {
      update_download: () => { throw 'sha256 校验失败: 期望 aa, 实得 bb' },
    })
    await download()
    expect([panel.status, panel.error]).toEqual(['failed', 'sha256 校验失败: 期望 aa, 实得 bb'])
    await check()
    expect(fake.callsOf('update_check').length).toBe(2)
    expect(fake.callsOf('update_download').length).toBe(1)
    expect(panel.status).toBe('available')
  })

  it('keeps one progress listener per download and drops it with the panel', async () => {
    const { download, check, close } = await panelAt('available', { update_download: () => { throw 'cut' } })
    await download()
    await check()
    await download()
    expect(fake.listenerCount('update:progress')).toBe(1)
    close()
    expect(fake.listenerCount('update:progress')).toBe(0)
  })

  it('drops a listener that registers after the panel closed', async () => {
    const { download, close } = await panelAt('available', { update_download: () => new Promise(() => {}) })
    void download()
    close()
    await settle()
    expect(fake.listenerCount('update:progress')).toBe(0)
  })

  it.each([
    ['reveal', 'ready', 'update_reveal', { path: '/home/u/.cache/com.movri.vsp/movri-updates/movri-vsp_0.2.0.deb' }],
    ['openPage', 'ready', 'update_open', { url: 'https://www.movri.com/software/movri-vsp' }],
    ['openPage', 'available', 'update_open', { url: 'https://www.movri.com/software/movri-vsp' }],
  ] as const)('%s from %s calls %s and fails with its text', async (action, from, cmd, args) => {
    const works = await panelAt(from)
    works[action]()
    await settle()
    expect(fake.callsOf(cmd)).toEqual([args])
    expect(works.panel.status).toBe(from)

    const broken = await panelAt(from, { [cmd]: () => { throw '打开链接失败: no opener' } })
    broken[action]()
    await settle()
    expect([broken.panel.status, broken.panel.error]).toEqual(['failed', '打开链接失败: no opener'])
  })

  it('applies only on win64, closing the window on success and failing with the text otherwise', async () => {
    const linux = await panelAt('ready')
    await linux.apply()
    expect(fake.callsOf('update_apply')).toEqual([])

    const closed = vi.fn(async () => {})
    window.__MOVRI_VSP__!.close = closed
    const win64: Record<string, Answer> = {
      update_platform: () => 'win64',
      update_check: available({ win64: { url: 'https://dl.example/w.exe', sha256: SUM } }),
    }
    const works = await panelAt('ready', win64)
    await works.apply()
    expect(fake.callsOf('update_apply')).toEqual([{ newPath: '/home/u/.cache/com.movri.vsp/movri-updates/movri-vsp_0.2.0.deb' }])
    expect(closed).toHaveBeenCalledOnce()

    const refused = await panelAt('ready', { ...win64, update_apply: () => { throw '一键更新目前仅 Windows 免安装版' } })
    await refused.apply()
    expect([refused.panel.status, refused.panel.error]).toEqual(['failed', '一键更新目前仅 Windows 免安装版'])
    expect(closed).toHaveBeenCalledOnce()
  })

  it('shows each toast for 6 s from its own start', async () => {
    const { panel, check } = openPanel({ update_check: () => ({ state: 'latest' }) })
    await check()
    vi.advanceTimersByTime(4000)
    fake.answers.update_check = () => ({ state: 'no_release' })
    await check()
    vi.advanceTimersByTime(TOAST_SHOWN_MS - 1)
    expect(panel.toast).toBe('No release published')
    vi.advanceTimersByTime(1)
    expect(panel.toast).toBe('')
  })

  it('takes its toast and timer away when closed, yet a late answer still stores the check time', async () => {
    const { panel, check, close } = openPanel({ update_check: () => ({ state: 'latest' }) })
    await check()
    close()
    expect(panel.toast).toBe('')
    expect(vi.getTimerCount()).toBe(0)

    const answer = deferred<unknown>()
    const late = openPanel({ update_check: () => answer.promise })
    void late.check()
    late.close()
    vi.setSystemTime(NOW + 60_000)
    answer.resolve(available()())
    await settle()
    expect(localStorage.getItem(KEY)).toBe(String(NOW + 60_000))
    expect(vi.getTimerCount()).toBe(0)
  })
})
