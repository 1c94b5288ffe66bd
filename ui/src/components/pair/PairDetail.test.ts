import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useAppErrorStore } from '../../stores/appError'
import { NOTES_KEY, usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import { useDeviceStatesStore } from '../../stores/deviceStates'
import { devicePair, installFakeCore, ptyPair, type FakeCore } from '../../testing/fakeBridge'
import PairDetail from './PairDetail.vue'

let bridge: FakeCore

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  vi.setSystemTime(100_000)
  localStorage.clear()
  document.body.innerHTML = ''
  bridge = installFakeCore([ptyPair('vsp0'), ptyPair('vsp1')], [])
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__MOVRI_VSP__
})

async function showDetail(id = 'pty-vsp0') {
  await usePairsStore().init()
  useUiStore().selectPair(id)
  const wrapper = mount(PairDetail, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

describe('delete', () => {
  // The Delete key on the selected card asks here, as a click does.
  it.each([
    ['by clicks', (wrapper: Awaited<ReturnType<typeof showDetail>>) => wrapper.get('[data-delete-pair]').trigger('click')],
    ['by the Delete key', () => useUiStore().askDelete()],
  ])('asks for a second time %s, then removes the pair and clears the details', async (_, ask) => {
    const wrapper = await showDetail()
    await ask(wrapper)
    await flushPromises()
    expect(wrapper.get('[data-delete-pair]').text()).toBe('确认删除？')
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([])
    await ask(wrapper)
    await flushPromises()
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([{ id: 'pty-vsp0' }])
    expect(useUiStore().selectedPairId).toBeNull()
    expect(wrapper.text()).toContain('未选择端口对')
  })

  it('disarms after 3 s, and on another selection', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-delete-pair]').trigger('click')
    vi.advanceTimersByTime(2999)
    await flushPromises()
    expect(wrapper.find('[data-armed]').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(wrapper.get('[data-delete-pair]').text()).toBe('删除端口对')
    await wrapper.get('[data-delete-pair]').trigger('click')
    useUiStore().selectPair('pty-vsp1')
    await flushPromises()
    expect(wrapper.find('[data-armed]').exists()).toBe(false)
    await wrapper.get('[data-delete-pair]').trigger('click')
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([])
  })

  it('shows a refusal in the error toast and keeps the pair', async () => {
    const wrapper = await showDetail()
    bridge.answers.vsp_remove_pair = () => {
      throw '端口对不存在: pty-vsp0'
    }
    await wrapper.get('[data-delete-pair]').trigger('click')
    await wrapper.get('[data-delete-pair]').trigger('click')
    await flushPromises()
    expect(useAppErrorStore().message).toBe('端口对不存在: pty-vsp0')
    expect(wrapper.find('[data-detail="pty-vsp0"]').exists()).toBe(true)
  })
})

describe('note', () => {
  it.each([
    ['leaving the field', (field: HTMLInputElement) => field.blur()],
    ['releasing Enter', (field: HTMLInputElement) => field.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter' }))],
  ])('saves the trimmed draft on %s', async (_, leave) => {
    const wrapper = await showDetail()
    const field = wrapper.get('[data-note]').element as HTMLInputElement
    field.focus()
    await wrapper.get('[data-note]').setValue('  bench line ')
    leave(field)
    await flushPromises()
    expect(JSON.parse(localStorage.getItem(NOTES_KEY)!)).toEqual({ 'pty-vsp0': 'bench line' })
    expect(document.activeElement).not.toBe(field)
  })

  it('writes nothing for an unchanged note and shows each pair its own', async () => {
    localStorage.setItem(NOTES_KEY, JSON.stringify({ 'pty-vsp1': 'modem' }))
    setActivePinia(createPinia())
    const wrapper = await showDetail('pty-vsp1')
    const setNote = vi.spyOn(usePairsStore(), 'setNote')
    await wrapper.get('[data-note]').setValue(' modem  ')
    await wrapper.get('[data-note]').trigger('blur')
    expect(setNote).not.toHaveBeenCalled()
    await wrapper.get('[data-note]').setValue('modem 2')
    await wrapper.get('[data-note]').trigger('blur')
    expect(setNote).toHaveBeenCalledWith('pty-vsp1', 'modem 2')
    useUiStore().selectPair('pty-vsp0')
    await flushPromises()
    expect((wrapper.get('[data-note]').element as HTMLInputElement).value).toBe('')
    useUiStore().selectPair('pty-vsp1')
    await flushPromises()
    expect((wrapper.get('[data-note]').element as HTMLInputElement).value).toBe('modem 2')
  })
})

describe('traffic', () => {
  const tick = (a: number, b: number) =>
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: a, bytes_b_to_a: b }), ptyPair('vsp1')])

  it('shows the counters and flows for 1.5 s to 2.5 s after growth', async () => {
    const wrapper = await showDetail()
    tick(1000, 0)
    vi.advanceTimersByTime(1000)
    tick(1000, 0)
    await flushPromises()
    expect(wrapper.find('[data-flowing]').exists()).toBe(false)
    vi.advanceTimersByTime(1000)
    tick(1536, 1_048_576)
    await flushPromises()
    expect(wrapper.get('[data-count="a-to-b"]').text()).toBe('1.5 KB')
    expect(wrapper.get('[data-count="b-to-a"]').text()).toBe('1.0 MB')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(wrapper.find('[data-flowing]').exists()).toBe(true)
    tick(1536, 1_048_576)
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(wrapper.find('[data-flowing]').exists()).toBe(false)
  })
})

describe('copy', () => {
  it('writes the path to the clipboard and marks the row for 1.5 s', async () => {
    const writeText = vi.fn(() => Promise.resolve())
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    try {
      const wrapper = await showDetail()
      await wrapper.get('[data-endpoint="b"]').trigger('click')
      await flushPromises()
      expect(writeText).toHaveBeenCalledWith('/home/u/.movri/vsp/vsp0-b')
      expect(wrapper.get('[data-endpoint="b"]').text()).toContain('已复制 ✓')
      expect(wrapper.get('[data-endpoint="a"]').text()).not.toContain('已复制 ✓')
      vi.advanceTimersByTime(1500)
      await flushPromises()
      expect(wrapper.get('[data-endpoint="b"]').text()).not.toContain('已复制 ✓')
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('reports a refused clipboard in the error toast', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.reject(new Error('denied')) } })
    try {
      const wrapper = await showDetail()
      await wrapper.get('[data-endpoint="a"]').trigger('click')
      await flushPromises()
      expect(useAppErrorStore().message).toBe('denied')
    } finally {
      vi.unstubAllGlobals()
    }
  })
})

describe('heading and views', () => {
  it("names the pair beside the heading, which stays the two links", async () => {
    const wrapper = await showDetail()
    expect(wrapper.get('[data-detail-name]').text()).toBe('vsp0')
    expect(wrapper.get('h1').text()).toBe('/home/u/.movri/vsp/vsp0-a ↔ /home/u/.movri/vsp/vsp0-b')
  })

  it('shows the cards or the monitor, chosen by a click or the keys, kept across selections', async () => {
    const wrapper = await showDetail()
    const view = () => wrapper.get('[data-detail]').attributes('data-detail-view')
    const selected = () => wrapper.findAll('[role="tab"]').map((tab) => tab.attributes('aria-selected'))
    expect([view(), selected()]).toEqual(['overview', ['true', 'false']])
    expect(wrapper.get('[data-detail-overview]').classes()).not.toContain('tab-hidden')
    expect(wrapper.get('[data-monitor-panel]').classes()).toContain('tab-hidden')
    await wrapper.get('[data-detail-tab="monitor"]').trigger('click')
    expect([view(), selected()]).toEqual(['monitor', ['false', 'true']])
    expect(wrapper.get('[data-detail-overview]').classes()).toContain('tab-hidden')
    useUiStore().selectPair('pty-vsp1')
    await flushPromises()
    expect(view()).toBe('monitor')
    for (const [key, expected] of [
      ['ArrowLeft', 'overview'],
      ['ArrowLeft', 'overview'],
      ['End', 'monitor'],
      ['Home', 'overview'],
      ['ArrowRight', 'monitor'],
    ]) {
      await wrapper.get('[data-detail-tabs]').trigger('keydown', { key })
      expect(view(), key).toBe(expected)
      expect(document.activeElement?.getAttribute('data-detail-tab')).toBe(expected)
    }
  })
})

describe('a device pair', () => {
  const GPS = '/dev/serial/by-id/usb-u-blox_GNSS_receiver-if00'
  const state = (fields: Record<string, unknown>) => ({
    id: 'device-gps',
    device: GPS,
    state: 'present',
    error: null,
    settings_refused: null,
    reopened: 0,
    ...fields,
  })

  it('shows its device, the device state and the reopen count, as each statistics tick reads them', async () => {
    bridge.pairs = [devicePair('gps', GPS), ptyPair('vsp0')]
    let answer = state({})
    bridge.answers.vsp_device_states = () => [answer]
    useDeviceStatesStore().init()
    const wrapper = await showDetail('device-gps')
    const card = () => wrapper.get('[data-device-card]')
    expect(wrapper.get('[data-device-shown]').text()).toBe(GPS)
    expect(card().get('[data-device-state]').text()).toBe('在线')
    expect(wrapper.get('[data-device-reopened]').text()).toBe('0')
    expect(wrapper.get('.title-row').text()).toContain('活动')
    expect(wrapper.find('[data-monitor-panel]').exists()).toBe(true)

    answer = state({ state: 'gone', error: 'IO 错误: Input/output error (os error 5)' })
    bridge.emit('vsp:stats', [...bridge.pairs])
    await flushPromises()
    expect(card().get('[data-device-state="gone"]').text()).toBe('已断开')
    expect(wrapper.get('[data-device-error]').text()).toBe('IO 错误: Input/output error (os error 5)')
    expect(card().classes()).toContain('gone')
    expect(wrapper.get('[data-detail-device-gone]').text()).toBe('已断开')
    expect(wrapper.get('.title-row').text()).not.toContain('活动')

    answer = state({ state: 'reopened', reopened: 2, settings_refused: 'the device refused 250000 baud' })
    bridge.emit('vsp:stats', [...bridge.pairs])
    await flushPromises()
    expect(card().get('[data-device-state]').text()).toBe('已重新打开')
    expect(wrapper.find('[data-device-error]').exists()).toBe(false)
    expect(wrapper.get('[data-device-refused]').text()).toBe('the device refused 250000 baud')
    expect(wrapper.get('[data-device-reopened]').text()).toBe('2')
    expect(wrapper.find('[data-detail-device-gone]').exists()).toBe(false)
  })
})
