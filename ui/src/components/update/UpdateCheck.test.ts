import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { h } from 'vue'
import { installFakeBridge, type Answer, type FakeBridge } from '../../testing/fakeBridge'
import { useI18nStore } from '../../stores/i18n'
import { lastCheckKey } from '../../composables/updateRelease'
import AppInfoMenu from '../layout/AppInfoMenu.vue'
import UpdateCheck from './UpdateCheck.vue'

const NOW = new Date(2024, 4, 6, 7, 8, 9).getTime()
const KEY = lastCheckKey('movri-vsp')
const SUM = 'cd'.repeat(32)
const SAVED = '/home/u/.cache/com.movri.vsp/movri-updates/movri-vsp_0.2.0_amd64.deb'

const release = (platform = 'linux', file: Record<string, unknown> = { url: 'https://dl.example/movri-vsp_0.2.0_amd64.deb', sha256: SUM }) =>
  () => ({ state: 'available', manifest: { version: '0.2.0', note: 'Faster\n\nbridge', files: { [platform]: file } } })

let fake: FakeBridge
let wrapper: VueWrapper | undefined

function mountPanel(answers: Record<string, Answer> = {}) {
  Object.assign(fake.answers, answers)
  wrapper = mount(UpdateCheck, { props: { product: 'movri-vsp' }, attachTo: document.body })
  return wrapper
}

const line = () => wrapper!.find('[data-update-line]')
const actions = () => wrapper!.findAll('[data-update-action]').map((button) => button.attributes('data-update-action'))
const press = async (action: string) => {
  await wrapper!.find(`[data-update-action="${action}"]`).trigger('click')
  await flushPromises()
}
const toast = () => document.body.querySelector('[data-toast]')

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  vi.setSystemTime(NOW)
  setActivePinia(createPinia())
  useI18nStore().setLocale('en')
  localStorage.setItem(KEY, String(new Date(2024, 4, 6, 1, 2, 3).getTime()))
  fake = installFakeBridge({
    update_platform: () => 'linux',
    update_download: () => SAVED,
    update_reveal: () => null,
    update_open: () => null,
  })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
  localStorage.clear()
  delete window.__MOVRI_VSP__
})

describe('the update panel on screen', () => {
  it('shows the hint when never checked, the last check otherwise, and checks on request', async () => {
    mountPanel({ update_check: () => ({ state: 'latest' }) })
    expect(line().text()).toBe('Last checked 01:02:03; check again any time')
    expect(actions()).toEqual(['check'])
    expect(fake.callsOf('update_check')).toEqual([])
    await press('check')
    expect(line().text()).toBe('Up to date · 0.1.9 (07:08:09)')
    expect(line().classes()).toContain('status-latest')
    expect(toast()?.textContent?.trim()).toBe("You're on the latest version 0.1.9")
    wrapper!.unmount()

    // Never checked, and the silent check fails: back to the hint, quietly.
    localStorage.clear()
    let fail!: (reason: string) => void
    fake.answers.update_check = () => new Promise((_, reject) => { fail = reject })
    mountPanel()
    await wrapper!.vm.$nextTick()
    expect(line().text()).toBe('Checking…')
    expect(actions()).toEqual([])
    fail('网络失败: refused')
    await flushPromises()
    expect(line().text()).toBe('Check QUENLAX for new releases')
    expect(actions()).toEqual(['check'])
    expect(toast()).toBeNull()
  })

  it('checks silently on a first opening and shows the find with a warning toast', async () => {
    localStorage.clear()
    mountPanel({ update_check: release() })
    await flushPromises()
    expect(line().text()).toBe('New version 0.2.0')
    expect(wrapper!.find('[data-update-note]').text()).toBe('Faster\n\nbridge')
    expect(actions()).toEqual(['download', 'page'])
    expect(toast()?.className).toContain('toast-warn')
    expect(toast()?.textContent?.trim()).toBe('New version 0.2.0 - update from the info menu')
    vi.advanceTimersByTime(6000)
    await flushPromises()
    expect(toast()).toBeNull()
  })

  it('downloads with a moving bar and offers reveal and the page, and apply on win64 only', async () => {
    for (const [platform, expected, hint] of [
      ['linux', ['reveal', 'page'], 'Quit this app and replace it with the downloaded package (Windows: swap the exe; macOS: unzip over the old .app; Linux: install the .deb)'],
      ['win64', ['apply', 'reveal', 'page'], 'The app replaces itself with the new build and restarts (portable)'],
    ] as const) {
      let finish!: (path: string) => void
      mountPanel({
        update_check: release(platform),
        update_platform: () => platform,
        update_download: () => new Promise((resolve) => { finish = resolve }),
      })
      await press('check')
      await press('download')
      expect(line().text()).toBe('Downloading 0%')
      fake.emit('update:progress', { downloaded: 999, total: 1000 })
      await flushPromises()
      expect(line().text()).toBe('Downloading 99%')
      expect((wrapper!.find('[data-update-progress] > div').element as HTMLElement).style.width).toBe('99%')
      finish(SAVED)
      await flushPromises()
      expect(line().text()).toBe('Downloaded · verified')
      expect(wrapper!.find('[data-update-progress]').exists()).toBe(false)
      expect(actions()).toEqual(expected)
      expect(wrapper!.find('[data-update-path]').attributes('title')).toBe(SAVED)
      expect(wrapper!.find('[data-update-hint]').text()).toBe(hint)
      wrapper!.unmount()
    }
  })

  it('offers only the page for a release without a file for this platform', async () => {
    mountPanel({ update_check: release('mac') })
    await press('check')
    expect(actions()).toEqual(['page'])
    await press('page')
    expect(fake.callsOf('update_open')).toEqual([{ url: 'https://www.movri.com/software/movri-vsp' }])
  })

  it('shows a failure on one line with the whole text as tooltip, and Retry checks again', async () => {
    const reason = '网络失败: Could not connect to server after a very long wait for an answer'
    mountPanel({ update_check: () => ({ state: 'invalid', reason }) })
    await press('check')
    const english = 'Network failure: Could not connect to server after a very long wait for an answer'
    expect([line().text(), line().attributes('title')]).toEqual([english, english])
    expect(line().classes()).toContain('status-failed')
    expect(actions()).toEqual(['retry'])
    fake.answers.update_check = () => ({ state: 'no_release' })
    await press('retry')
    expect(line().text()).toBe('No release published')
    expect(actions()).toEqual(['check'])
  })

  it('lives only while the information menu is open', async () => {
    localStorage.clear()
    Object.assign(fake.answers, { update_check: release(), update_download: () => new Promise(() => {}) })
    wrapper = mount(AppInfoMenu, {
      props: { product: 'Virtual Serial Port', version: '0.1.9', title: 'Application information' },
      slots: { update: () => h(UpdateCheck, { product: 'movri-vsp' }) },
      attachTo: document.body,
    })
    const toggle = () => wrapper!.find('button').trigger('click')
    await toggle()
    await flushPromises()
    expect(fake.callsOf('update_check').length).toBe(1)
    await press('download')
    expect(fake.listenerCount('update:progress')).toBe(1)
    expect(toast()).not.toBeNull()

    await toggle()
    await flushPromises()
    expect(fake.listenerCount('update:progress')).toBe(0)
    expect(toast()).toBeNull()
    expect(vi.getTimerCount()).toBe(0)

    await toggle()
    await flushPromises()
    expect(line().text()).toBe('Last checked 07:08:09; check again any time')
    expect(fake.callsOf('update_check').length).toBe(1)
  })
})

describe('the focus in the update panel', () => {
  it('stays on the button pressed while the check runs and its label turns to Retry, then goes to Download', async () => {
    let answer: (value: unknown) => void = () => {}
    let fail: (reason: unknown) => void = () => {}
    mountPanel({
      update_check: () =>
        new Promise((resolve, reject) => {
          answer = resolve
          fail = reject
        }),
    })
    await flushPromises()
    const button = wrapper!.get('[data-update-action="check"]').element as HTMLButtonElement
    button.focus()
    await press('check')
    expect([document.activeElement === button, button.getAttribute('aria-disabled')]).toEqual([true, 'true'])
    fail('网络失败: Could not resolve host: update.movri.com')
    await flushPromises()
    expect([document.activeElement === button, button.textContent?.trim(), actions()]).toEqual([true, 'Retry', ['retry']])

    await press('retry')
    answer(release()())
    await flushPromises()
    expect(document.activeElement).toBe(wrapper!.get('[data-update-action="download"]').element)
  })
})
