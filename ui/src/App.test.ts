import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import App from './App.vue'
import type { ProviderStatus } from './records'
import { useAppErrorStore } from './stores/appError'
import { useUiStore } from './stores/ui'
import { installFakeCore, ptyPair, type FakeCore } from './testing/fakeBridge'

let bridge: FakeCore
let providers: ProviderStatus[]
let health: unknown

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  document.documentElement.className = 'dark'
  providers = [{ kind: 'pty', available: true, detail: 'openpty' }]
  health = { secure_boot: null, com0com_devices: 0, worst_problem: null, signature_blocked: false }
  bridge = installFakeCore([ptyPair('vsp0'), ptyPair('vsp1')])
  bridge.answers.vsp_status = () => providers
  bridge.answers.vsp_driver_health = () => health
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__MOVRI_VSP__
})

async function start() {
  const wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

describe('start-up', () => {
  it('loads the stores, selects the first pair and counts the pairs', async () => {
    const wrapper = await start()
    expect(useUiStore().selectedPairId).toBe('pty-vsp0')
    expect(wrapper.get('[data-pairs-chip]').text()).toBe('2 端口对')
    expect(wrapper.get('[data-statusbar]').text()).toMatch(/PTY 可用\s*\|\s*端口对随本窗口关闭\s*关闭后保留\s*\|\s*2 对\s*活动 · PTY/)
    expect(wrapper.get('[data-detail]').attributes('data-detail')).toBe('pty-vsp0')
  })

  it('shows the failure of the first load in the error toast and selects nothing', async () => {
    bridge.answers.vsp_status = () => {
      throw 'IO 错误: nope'
    }
    await start()
    expect(document.querySelector('[data-toast]')?.textContent?.trim()).toBe('IO 错误: nope')
    expect(useUiStore().selectedPairId).toBeNull()
  })

  it.each([
    ['only PTY', [{ kind: 'pty', available: true, detail: null }], /^PTY 可用\s*\|\s*端口对随本窗口关闭\s*关闭后保留\s*\|\s*2 对/],
    ['no provider', [], /^端口对随本窗口关闭\s*关闭后保留\s*\|\s*2 对/],
    [
      'both, com0com missing',
      [
        { kind: 'com0com', available: false, detail: 'no driver' },
        { kind: 'pty', available: false, detail: null },
      ],
      /^com0com 未安装\s*\|\s*PTY 不可用\s*\|\s*端口对随本窗口关闭\s*关闭后保留\s*\|\s*2 对/,
    ],
  ])('status bar with %s', async (_, list, expected) => {
    providers = list as ProviderStatus[]
    const wrapper = await start()
    useUiStore().selectPair(null)
    await flushPromises()
    expect(wrapper.get('[data-statusbar]').text()).toMatch(expected)
  })
})

describe('where the pairs live', () => {
  const inService = { home: 'service', connected: true, socket: '/run/user/1000/movri-vsp/control.sock' }

  it('in the service: says so, marks saved cards and offers the saved switch', async () => {
    bridge.answers.service_state = () => inService
    bridge.answers.vsp_saved_pairs = () => ({ file: null, pairs: [{ id: 'pty-vsp1' }], problem: null })
    bridge.answers.vsp_save_pair = () => null
    const wrapper = await start()
    expect(wrapper.get('[data-pairs-home]').text()).toBe('端口对由后台服务保管')
    expect(wrapper.find('[data-keep-ports]').exists()).toBe(false)
    expect(wrapper.findAll('[data-card-saved]').map((mark) => mark.element.closest('[data-pair-id]')?.getAttribute('data-pair-id'))).toEqual(['pty-vsp1'])
    const saved = wrapper.get('[data-saved-switch] input')
    expect((saved.element as HTMLInputElement).checked).toBe(false)
    await saved.setValue(true)
    await flushPromises()
    expect(bridge.callsOf('vsp_save_pair')).toEqual([{ id: 'pty-vsp0', saved: true }])
  })

  it('the service gone: a banner, the last list greyed, then back with the list reloaded', async () => {
    bridge.answers.service_state = () => inService
    bridge.answers.vsp_saved_pairs = () => ({ file: null, pairs: [], problem: null })
    const wrapper = await start()
    bridge.emit('service:state', { ...inService, connected: false })
    await flushPromises()
    expect(wrapper.get('[data-service-banner]').attributes('role')).toBe('alert')
    expect(wrapper.find('[data-stale]').exists()).toBe(true)
    expect(wrapper.findAll('[data-pair-id]')).toHaveLength(2)
    // Nothing says the pairs run, and what needs the service says why it is off.
    expect(wrapper.findAll('[data-card-unknown]').map((state) => state.text())).toEqual(['状态未知', '状态未知'])
    expect(wrapper.findAll('[data-pair-id] .dot-ok, [data-detail] .dot-ok, [data-bar-state] .dot-ok')).toHaveLength(0)
    expect(wrapper.get('[data-bar-state]').text()).toBe('状态未知 · PTY')
    for (const action of ['[data-new-pair]', '[data-delete-pair]', '[data-card-delete]', '[data-monitor-switch]']) {
      const button = wrapper.get(action)
      expect([action, button.attributes('disabled'), button.attributes('title')]).toEqual([action, '', '后台服务已停止，启动后才能使用'])
    }
    const listings = bridge.callsOf('vsp_list_pairs').length
    bridge.emit('service:state', inService)
    await flushPromises()
    expect(wrapper.find('[data-service-banner]').exists()).toBe(false)
    expect(wrapper.find('[data-stale]').exists()).toBe(false)
    expect(bridge.callsOf('vsp_list_pairs').length).toBe(listings + 1)
  })

  it('in the window: keeping the ports hands them to the service and says what moved', async () => {
    bridge.answers.service_state = () => ({ ...inService, home: 'window', connected: false })
    bridge.answers.service_take_pairs = () => ({ started: 'started', moved: ['vsp0'], failed: [{ name: 'vsp1', error: 'IO 错误: nope' }] })
    const wrapper = await start()
    await wrapper.get('[data-keep-ports]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('service_take_pairs')).toHaveLength(1)
    expect(document.querySelector('[data-toast]')?.textContent).toContain('已交给后台服务，名称和链接不变：vsp0')
    expect(document.querySelector('[data-toast]')?.textContent).toContain('vsp1: IO 错误: nope')
  })
})

describe('header', () => {
  it('switches language and theme, with the buttons naming what they switch to', async () => {
    const wrapper = await start()
    const locale = () => wrapper.get('[data-locale-toggle]')
    const theme = () => wrapper.get('[data-theme-toggle]')
    expect([locale().text(), locale().attributes('title'), theme().attributes('title')]).toEqual([
      'EN',
      'English',
      '切换到浅色',
    ])
    await locale().trigger('click')
    await theme().trigger('click')
    expect([locale().text(), locale().attributes('title'), theme().attributes('title')]).toEqual([
      '中',
      '中文',
      'Switch to dark',
    ])
    expect(wrapper.get('[data-pairs-chip]').text()).toBe('2 pairs')
    expect(localStorage.getItem('movri-vsp-locale')).toBe('en')
    expect(localStorage.getItem('movri-vsp-theme')).toBe('light')
    expect(document.documentElement.className).toBe('light')
  })

  it('keeps the information menu open on clicks inside it and closes it on clicks elsewhere', async () => {
    const wrapper = await start()
    const menuButton = wrapper.get('[data-app-info] button')
    await menuButton.trigger('click')
    const panel = () => wrapper.find('[data-app-info] .panel')
    expect(panel().text()).toMatch(/^Virtual Serial Port\s*Version\s*0\.1\.9\s*Build\s*DEV\s*Channel\s*dev\s*License\s*unknown/)
    ;(panel().element as HTMLElement).click()
    await flushPromises()
    expect(panel().exists()).toBe(true)
    ;(wrapper.get('[data-pair-list]').element as HTMLElement).click()
    await flushPromises()
    expect(panel().exists()).toBe(false)
  })
})

describe('driver banner', () => {
  const blocked = { secure_boot: true, com0com_devices: 1, worst_problem: 52, signature_blocked: true }

  it.each([
    ['still blocked', () => blocked, '驱动安装完成但仍被拦截，请重启电脑后再试', true],
    ['not in Windows Update', () => {
      throw '命令执行失败: WU_NOT_FOUND'
    }, 'Windows Update 中未找到签名驱动：请先在系统设置里检查更新，或在 BIOS 关闭 Secure Boot 后使用内置驱动', true],
    ['refused otherwise', () => {
      throw 'provider 不可用: com0com 仅支持 Windows 平台'
    }, 'provider 不可用: com0com 仅支持 Windows 平台', true],
    ['repaired', () => ({ ...blocked, signature_blocked: false }), '', false],
  ])('a repair %s', async (_, answer, toast, bannerAfter) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    health = blocked
    bridge.answers.vsp_fix_driver = answer
    const wrapper = await start()
    expect(wrapper.get('[data-driver-banner]').text()).toContain('com0com 驱动签名被 Secure Boot 拦截')
    await wrapper.get('[data-driver-banner] button').trigger('click')
    await flushPromises()
    expect(useAppErrorStore().message).toBe(toast)
    expect(wrapper.find('[data-driver-banner]').exists()).toBe(bannerAfter)
    vi.advanceTimersByTime(8000)
    expect(useAppErrorStore().message).toBe('')
  })

  it('is absent while the driver is not blocked', async () => {
    const wrapper = await start()
    expect(wrapper.find('[data-driver-banner]').exists()).toBe(false)
  })
})
