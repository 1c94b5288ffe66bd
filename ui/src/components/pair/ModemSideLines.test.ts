import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { ModemSide } from '../../records'
import { useServiceStore } from '../../stores/service'
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge'
import { modemSide, pairLines } from '../../testing/serialRecords'
import ModemSideLines from './ModemSideLines.vue'

let bridge: FakeBridge
const inService = { home: 'service', connected: true, socket: '/run/user/1000/movri-vsp/control.sock' }

beforeEach(() => {
  bridge = installFakeBridge({
    service_state: () => inService,
    vsp_saved_pairs: () => ({ file: null, pairs: [], problem: null }),
    vsp_status: () => [],
    vsp_list_pairs: () => [],
    vsp_serial_state: () => [],
    vsp_lines: () => pairLines('pty-vsp0'),
    vsp_remote_state: () => [],
    vsp_set_lines: () => pairLines('pty-vsp0', { a: modemSide({ dtr: true }) }),
    vsp_send_break: () => pairLines('pty-vsp0'),
  })
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__MOVRI_VSP__
})

function mountSide(lines: ModemSide) {
  return mount(ModemSideLines, { props: { pairId: 'pty-vsp0', side: 'a', lines }, attachTo: document.body })
}

const button = (wrapper: ReturnType<typeof mountSide>, name: string) => wrapper.get(`[data-modem-lamp="${name}"]`)

describe('one side of the modem lines', () => {
  it('shows each lamp on or off in words and shape, and only DTR, RTS and RI as switches', () => {
    const wrapper = mountSide(modemSide({ dtr: true, dcd: true }))
    expect(wrapper.findAll('[data-modem-lamp]').map((lamp) => [lamp.element.tagName, lamp.text()])).toEqual([
      ['BUTTON', 'DTR开'],
      ['BUTTON', 'RTS关'],
      ['SPAN', 'CTS关'],
      ['SPAN', 'DSR关'],
      ['SPAN', 'DCD开'],
      ['BUTTON', 'RI关'],
    ])
    expect(button(wrapper, 'dtr').attributes('aria-pressed')).toBe('true')
    expect(button(wrapper, 'dcd').attributes('title')).toBe('DCD：开，跟随另一端的 DTR')
  })

  it('switches a line to the other state and sends a break of 250 ms', async () => {
    const wrapper = mountSide(modemSide())
    await button(wrapper, 'dtr').trigger('click')
    await flushPromises()
    await button(wrapper, 'ri').trigger('click')
    await flushPromises()
    await wrapper.get('[data-modem-break]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_set_lines')).toEqual([
      { id: 'pty-vsp0', side: 'a', dtr: true },
      { id: 'pty-vsp0', side: 'a', ri: true },
    ])
    expect(bridge.callsOf('vsp_send_break')).toEqual([{ id: 'pty-vsp0', side: 'a', ms: 250 }])
  })

  it("a driven side's DTR and RTS are off with the reason; RI stays", () => {
    const wrapper = mountSide(modemSide({ driven: true }))
    for (const name of ['dtr', 'rts']) {
      expect(button(wrapper, name).attributes('disabled')).toBeDefined()
      expect(button(wrapper, name).attributes('title')).toBe('这一端的程序在控制 DTR 和 RTS，这里只能设置 RI')
    }
    expect(button(wrapper, 'ri').attributes('disabled')).toBeUndefined()
  })

  it('while the service is gone, every switch and the break are off and say why', async () => {
    await useServiceStore().init()
    const wrapper = mountSide(modemSide())
    bridge.emit('service:state', { ...inService, connected: false })
    await flushPromises()
    for (const selector of ['[data-modem-lamp="dtr"]', '[data-modem-lamp="rts"]', '[data-modem-lamp="ri"]', '[data-modem-break]']) {
      expect(wrapper.get(selector).attributes('disabled')).toBeDefined()
      expect(wrapper.get(selector).attributes('title')).toBe('后台服务已停止，启动后才能使用')
    }
  })
})
