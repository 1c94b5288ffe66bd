import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { RemoteState, SerialState } from '../../records'
import { useI18nStore } from '../../stores/i18n'
import { useAppErrorStore } from '../../stores/appError'
import { usePairsStore } from '../../stores/pairs'
import { useRemoteStore } from '../../stores/remote'
import { useSerialStore } from '../../stores/serial'
import { useUiStore } from '../../stores/ui'
import { installFakeCore, ptyPair, type FakeCore } from '../../testing/fakeBridge'
import { lineSide, remoteState, serialState } from '../../testing/serialRecords'
import AppSidebar from '../layout/AppSidebar.vue'
import PairDetail from './PairDetail.vue'

const fast = lineSide({ baud_in: 115200, baud_out: 115200, stop_bits: 2, rts_cts: true })
const differing = serialState('pty-vsp0', { b: fast, mismatch: ['baud', 'stop_bits', 'flow_control'] })
const lab = { ...ptyPair('lab'), id: 'rfc2217-lab', provider: 'rfc2217', port_b: 'rfc2217://127.0.0.1:2000' }

let bridge: FakeCore
let serial: SerialState[]
let remote: RemoteState[]

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  vi.setSystemTime(100_000)
  localStorage.clear()
  document.body.innerHTML = ''
  serial = [differing, serialState('pty-vsp1'), serialState('rfc2217-lab')]
  remote = [remoteState('rfc2217-lab')]
  bridge = installFakeCore([ptyPair('vsp0'), ptyPair('vsp1'), lab], [])
  bridge.answers.vsp_serial_state = () => serial
  bridge.answers.vsp_remote_state = () => remote
  bridge.answers.vsp_set_pacing = ({ id, on }) => ({ ...serial.find((state) => state.id === id)!, pacing: on })
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__MOVRI_VSP__
})

async function mountWithStores(component: typeof PairDetail | typeof AppSidebar, selected = 'pty-vsp0') {
  await Promise.all([usePairsStore().init(), useSerialStore().init(), useRemoteStore().init()])
  useUiStore().selectPair(selected)
  const wrapper = mount(component, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const rowTexts = (wrapper: Awaited<ReturnType<typeof mountWithStores>>) =>
  wrapper.findAll('[data-line-row]').map((row) => [
    row.attributes('data-line-row'),
    row.get('[data-side="a"]').text(),
    row.get('[data-side="b"]').text(),
    row.classes('differs'),
  ])

describe('line settings in the details', () => {
  it('shows both sides, "not reported" where the platform says nothing, and what differs', async () => {
    useI18nStore().setLocale('en')
    const wrapper = await mountWithStores(PairDetail)
    expect(rowTexts(wrapper)).toEqual([
      ['baud', '9600', '115200', true],
      ['data_bits', 'not reported', 'not reported', false],
      ['parity', 'not reported', 'not reported', false],
      ['stop_bits', '1', '2', true],
      ['flow_control', 'none', 'RTS/CTS', true],
    ])
    expect(wrapper.findAll('[data-mismatch-text]').map((line) => line.text())).toEqual([
      'A 9600 ≠ B 115200',
      'Stop bits A 1 ≠ B 2',
      'Flow control A none ≠ B RTS/CTS',
    ])

    bridge.emit('vsp:serial', [serialState('pty-vsp0', { b: null })])
    await flushPromises()
    expect(wrapper.find('[data-line-mismatch]').exists()).toBe(false)
    expect(rowTexts(wrapper)[0]).toEqual(['baud', '9600', 'unreadable', false])
  })

  it("shows a remote pair's local program beside what the server confirmed, waiting until it has", async () => {
    useI18nStore().setLocale('en')
    serial = [serialState('rfc2217-lab', { b: null, remote: true, refused: [] })]
    const wrapper = await mountWithStores(PairDetail, 'rfc2217-lab')
    const headers = () => wrapper.findAll('[data-column]').map((header) => header.text())
    expect(headers()).toEqual(['Local program', 'Server confirmed'])
    expect(rowTexts(wrapper).map(([, , b]) => b)).toEqual(['waiting for the server', '—', '—', '—', '—'])
    expect(wrapper.find('[data-line-waiting]').exists()).toBe(true)
    expect(wrapper.find('[data-line-mismatch]').exists()).toBe(false)
    expect(wrapper.find('[data-pacing]').exists()).toBe(false)

    const asked = lineSide({ baud_in: 4000000, baud_out: 4000000 })
    bridge.emit('vsp:serial', [
      serialState('rfc2217-lab', { a: asked, mismatch: ['baud'], remote: true, refused: ['baud'] }),
    ])
    await flushPromises()
    expect(rowTexts(wrapper)[0]).toEqual(['baud', '4000000', '9600', true])
    expect(wrapper.findAll('[data-mismatch-text]').map((line) => line.text())).toEqual([
      'Baud rate: local 4000000, server 9600',
    ])
    expect(wrapper.get('[data-line-refused]').text()).toBe('The server did not take: Baud rate')
    expect(wrapper.find('[data-line-waiting]').exists()).toBe(false)
    const hint = (side: string) => wrapper.get(`[data-line-row="parity"] [data-side="${side}"]`).attributes('title')
    expect([hint('a'), hint('b')]).toEqual([
      'A pseudo-terminal does not keep data bits and parity, so the system cannot report them',
      'The server answers only what it is asked, and a pseudo-terminal keeps no data bits or parity to ask for',
    ])

    useI18nStore().setLocale('zh')
    await flushPromises()
    expect(headers()).toEqual(['本地程序', '服务器确认'])
    expect(wrapper.get('[data-mismatch-text]').text()).toBe('波特率：本地 4000000，服务器 9600')
  })

  it('shows no line settings for a pair the core has none for', async () => {
    serial = []
    const wrapper = await mountWithStores(PairDetail)
    expect(wrapper.find('[data-line-card]').exists()).toBe(false)
  })

  it('switches pacing through the core and follows its answer, not the click', async () => {
    const wrapper = await mountWithStores(PairDetail)
    const box = () => wrapper.get<HTMLInputElement>('[data-pacing] input').element
    await wrapper.get('[data-pacing] input').setValue(true)
    await flushPromises()
    expect(bridge.callsOf('vsp_set_pacing')).toEqual([{ id: 'pty-vsp0', on: true }])
    expect(box().checked).toBe(true)

    bridge.answers.vsp_set_pacing = () => {
      throw 'IO 错误: pacing refused'
    }
    await wrapper.get('[data-pacing] input').setValue(false)
    await flushPromises()
    expect(box().checked).toBe(true)
    expect(useAppErrorStore().message).toBe('IO 错误: pacing refused')
  })
})

describe('a remote link in the details', () => {
  it('shows the address, the state, the failure, the next try counting down, and what was thrown away', async () => {
    const wrapper = await mountWithStores(PairDetail, 'rfc2217-lab')
    const shown = () => ({
      address: wrapper.get('[data-remote-address-shown]').text(),
      state: wrapper.get('[data-remote-state]').text(),
      detail: wrapper.find('[data-remote-detail]').exists() ? wrapper.get('[data-remote-detail]').text() : null,
      discarded: wrapper.get('[data-remote-discarded]').text(),
    })
    expect(shown()).toEqual({ address: 'rfc2217://127.0.0.1:2000', state: '已连接', detail: null, discarded: '0 B' })

    bridge.emit('vsp:remote', [
      remoteState('rfc2217-lab', {
        state: 'reconnecting',
        detail: 'IO 错误: connection refused',
        retry_in_ms: 4000,
        discarded_bytes: 1536,
      }),
    ])
    await flushPromises()
    expect(shown()).toEqual({
      address: 'rfc2217://127.0.0.1:2000',
      state: '重连中 · 4 秒后重试',
      detail: 'IO 错误: connection refused',
      discarded: '1.5 KB',
    })
    vi.advanceTimersByTime(3000)
    await flushPromises()
    expect(wrapper.get('[data-remote-retry]').text()).toBe('· 1 秒后重试')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(wrapper.get('[data-remote-retry]').text()).toBe('· 正在重试…')
  })

  it('says "reconnecting", never "active", while the server is away, and tries again at once on request', async () => {
    remote = [remoteState('rfc2217-lab', { state: 'reconnecting', retry_in_ms: 16000 })]
    bridge.answers.vsp_remote_retry = () => null
    const wrapper = await mountWithStores(PairDetail, 'rfc2217-lab')
    const heading = () => wrapper.get('.title-row').text()
    expect(heading()).toContain('重连中')
    expect(heading()).not.toContain('活动')
    await wrapper.get('[data-remote-retry-now]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_remote_retry')).toEqual([{ id: 'rfc2217-lab' }])
    bridge.emit('vsp:remote', [remoteState('rfc2217-lab')])
    await flushPromises()
    expect(heading()).toContain('活动')
    expect(wrapper.find('[data-remote-retry-now]').exists()).toBe(false)
    expect(wrapper.find('[data-monitor-panel]').exists()).toBe(true)
    expect(wrapper.find('[data-monitor-send-input]').exists()).toBe(false)
  })

  it('has no remote card for a local pair', async () => {
    const wrapper = await mountWithStores(PairDetail)
    expect(wrapper.find('[data-remote-card]').exists()).toBe(false)
  })
})

describe('the cards', () => {
  it('mark a mismatch and a remote link, in the current language', async () => {
    remote = [remoteState('rfc2217-lab', { state: 'reconnecting', retry_in_ms: 1000 })]
    const wrapper = await mountWithStores(AppSidebar)
    const marks = () =>
      wrapper.findAll('[data-pair-id]').map((card) => [
        card.attributes('data-pair-id'),
        card.findAll('[data-card-mismatch-text]').map((text) => text.text()),
        card.find('[data-card-remote]').exists() ? card.get('[data-card-remote]').text() : null,
        card.text().includes('活动') || card.text().includes('Active'),
      ])
    // In name order: the remote pair is named by its address.
    expect(marks()).toEqual([
      ['rfc2217-lab', [], '重连中', false],
      ['pty-vsp0', ['A 9600 ≠ B 115200', '停止位 A 1 ≠ B 2', '流控 A 无 ≠ B RTS/CTS'], null, true],
      ['pty-vsp1', [], null, true],
    ])
    useI18nStore().setLocale('en')
    bridge.emit('vsp:remote', [remoteState('rfc2217-lab')])
    bridge.emit('vsp:serial', [serialState('pty-vsp1', { a: fast, mismatch: ['baud', 'stop_bits', 'flow_control'] })])
    await flushPromises()
    expect(marks()).toEqual([
      ['rfc2217-lab', [], 'connected', true],
      ['pty-vsp0', [], null, true],
      ['pty-vsp1', ['A 115200 ≠ B 9600', 'Stop bits A 2 ≠ B 1', 'Flow control A RTS/CTS ≠ B none'], null, true],
    ])
  })
})
