import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { FaultsRecord, PairRecord } from '../../records'
import { useFaultsStore } from '../../stores/faults'
import { useI18nStore } from '../../stores/i18n'
import { usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import { devicePair, installFakeCore, ptyPair, type FakeCore } from '../../testing/fakeBridge'
import PairDetail from './PairDetail.vue'
import PairCard from './PairCard.vue'
import PairRow from './PairRow.vue'

const counts = {
  chunks: 4, dropped: 3, flipped: 0, noise: 0, noise_bursts: 0, stalls: 0, delayed: 0, hangups: 0, hangup_lost: 0,
  parity: 0, framing: 0,
}
const dropPlan = {
  seed: 7, delay_ms: 0, jitter_ms: 0, drop: 0.5, flip: 0, noise: 0, noise_bytes: 8, stall: 0, stall_ms: 0,
  hangup: 0, hangup_ms: 0, parity: 0, framing: 0, counts,
}
const remotePair = (name: string, fields: Partial<PairRecord> = {}) =>
  ptyPair(name, { id: `rfc2217-${name}`, provider: 'rfc2217', port_b: 'rfc2217://127.0.0.1:7000', ...fields })

let core: FakeCore
let listed: FaultsRecord[]

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  core = installFakeCore([ptyPair('lab'), ptyPair('rs485'), devicePair('gps', '/dev/ttyUSB0'), remotePair('far')])
  listed = []
  core.answers.vsp_faults = () => listed
  core.answers.vsp_set_faults = (args) => {
    const entry: FaultsRecord = { id: args.id as string, a_to_b: null, b_to_a: null }
    if (!args.off) entry[args.dir as 'a_to_b' | 'b_to_a'] = { ...dropPlan, counts: { ...counts, chunks: 0, dropped: 0 } }
    listed = [entry]
    return entry
  }
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__MOVRI_VSP__
})

async function showDetail(id = 'pty-lab') {
  await usePairsStore().init()
  useFaultsStore().init()
  useUiStore().selectPair(id)
  const wrapper = mount(PairDetail, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

async function tick(pairs: PairRecord[]) {
  core.emit('vsp:stats', pairs)
  await flushPromises()
}

describe('the faults card', () => {
  it('is in a PTY and a device pair, in both languages', async () => {
    const wrapper = await showDetail()
    expect(wrapper.get('[data-faults-card] h3').text()).toBe('故障注入')
    useI18nStore().setLocale('en')
    await flushPromises()
    expect(wrapper.get('[data-faults-card] h3').text()).toBe('Faults')
    expect(wrapper.get('[data-faults-dir="b_to_a"]').text()).toContain('B → A')
    useUiStore().selectPair('device-gps')
    await flushPromises()
    expect(wrapper.find('[data-faults-card]').exists()).toBe(true)
  })

  it('sets the faults typed in one direction, shows them and their counts from the ticks, and switches them off', async () => {
    const wrapper = await showDetail()
    const dir = () => wrapper.get('[data-faults-dir="a_to_b"]')
    const form = () => wrapper.get('[data-faults-form]')
    await form().get('[data-fault="seed"]').setValue('7')
    await form().get('[data-fault="drop"]').setValue('0.5')
    await form().trigger('submit')
    await flushPromises()
    expect(core.callsOf('vsp_set_faults')).toEqual([{ id: 'pty-lab', dir: 'a_to_b', seed: 7, drop: 0.5 }])
    expect(dir().get('[data-faults-on]').text()).toContain('50%')

    // Counts come with the ticks while the pair's record says faults are on.
    listed = [{ id: 'pty-lab', a_to_b: dropPlan, b_to_a: null }]
    await tick([ptyPair('lab', { faults: true }), ptyPair('rs485'), devicePair('gps', '/dev/ttyUSB0')])
    expect(dir().get('[data-fault-count="dropped"]').text()).toBe('3')
    expect(wrapper.get('[data-detail-title] [data-faults-badge]').text()).toBe('故障注入中')
    expect(wrapper.find('[data-faults-dir="b_to_a"] [data-faults-on]').exists()).toBe(false)

    await dir().get('[data-faults-off]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_set_faults').at(-1)).toEqual({ id: 'pty-lab', dir: 'a_to_b', off: true })
    expect(dir().find('[data-faults-on]').exists()).toBe(false)

    // The other direction, chosen: only what is typed now is sent.
    await wrapper.get('[data-faults-choose="b_to_a"]').trigger('click')
    await form().get('[data-fault="seed"]').setValue('')
    await form().get('[data-fault="drop"]').setValue('')
    await form().get('[data-fault="delay_ms"]').setValue('50')
    await form().trigger('submit')
    await flushPromises()
    expect(core.callsOf('vsp_set_faults').at(-1)).toEqual({ id: 'pty-lab', dir: 'b_to_a', delay_ms: 50 })
  })

  it('offers the hang-up on both sides of a PTY pair, and shows it with its counts while on', async () => {
    const wrapper = await showDetail()
    useI18nStore().setLocale('en')
    const form = () => wrapper.get('[data-faults-form]')
    expect(wrapper.find('[data-faults-hangup-note]').exists()).toBe(true)
    await form().get('[data-fault="hangup"]').setValue('0.1')
    await form().get('[data-fault="hangup_ms"]').setValue('500')
    await form().trigger('submit')
    await flushPromises()
    expect(core.callsOf('vsp_set_faults')).toEqual([{ id: 'pty-lab', dir: 'a_to_b', hangup: 0.1, hangup_ms: 500 }])

    const dir = () => wrapper.get('[data-faults-dir="a_to_b"]')
    expect(dir().find('[data-fault-count="hangups"]').exists()).toBe(false)  // the plan answered has no hang-up
    listed = [{ id: 'pty-lab', a_to_b: { ...dropPlan, hangup: 0.1, hangup_ms: 500, counts: { ...counts, hangups: 2, hangup_lost: 9 } }, b_to_a: null }]
    await tick([ptyPair('lab', { faults: true }), ptyPair('rs485'), devicePair('gps', '/dev/ttyUSB0')])
    expect(dir().get('[data-faults-on]').text()).toContain('hang-up 10%, line down 500 ms')
    expect(dir().get('[data-fault-count="hangups"]').text()).toBe('2')
    expect(dir().get('[data-fault-count="hangup_lost"]').text()).toBe('9')

    expect(wrapper.get('[data-faults-hangup-note]').text()).not.toContain('B → A')
    await wrapper.get('[data-faults-choose="b_to_a"]').trigger('click')
    expect(form().find('[data-fault="hangup"]').exists()).toBe(true)
  })

  // Toward the link only: the device is hung up by unplugging it, the server's line by the server.
  it('offers the hang-up of a device or remote pair toward its link only', async () => {
    const wrapper = await showDetail()
    useI18nStore().setLocale('en')
    for (const id of ['device-gps', 'rfc2217-far']) {
      useUiStore().selectPair(id)
      await flushPromises()
      expect(wrapper.find('[data-faults-card]').exists()).toBe(true)
      await wrapper.get('[data-faults-choose="a_to_b"]').trigger('click')
      expect(wrapper.find('[data-fault="hangup"]').exists()).toBe(false)
      expect(wrapper.find('[data-fault="stall"]').exists()).toBe(true)
      await wrapper.get('[data-faults-choose="b_to_a"]').trigger('click')
      await wrapper.get('[data-fault="hangup"]').setValue('0.2')
      await wrapper.get('[data-fault="hangup_ms"]').setValue('300')
      await wrapper.get('[data-faults-form]').trigger('submit')
      await flushPromises()
      expect(core.callsOf('vsp_set_faults').at(-1)).toEqual({ id, dir: 'b_to_a', hangup: 0.2, hangup_ms: 300 })
      expect(wrapper.get('[data-faults-hangup-note]').text()).toContain('B → A only')
    }
  })

  it('offers parity and framing where the kind makes them, and shows them with their counts while on', async () => {
    const wrapper = await showDetail()
    useI18nStore().setLocale('en')
    await flushPromises()
    const form = () => wrapper.get('[data-faults-form]')
    const offered = () => ['parity', 'framing'].filter((name) => wrapper.find(`[data-fault="${name}"]`).exists())
    // A PTY pair's two sides are both our terminals: either direction.
    for (const dir of ['a_to_b', 'b_to_a']) {
      await wrapper.get(`[data-faults-choose="${dir}"]`).trigger('click')
      expect(offered()).toEqual(['parity', 'framing'])
    }
    await form().get('[data-fault="parity"]').setValue('0.02')
    await form().get('[data-fault="framing"]').setValue('0.001')
    await form().trigger('submit')
    await flushPromises()
    expect(core.callsOf('vsp_set_faults')).toEqual([{ id: 'pty-lab', dir: 'b_to_a', parity: 0.02, framing: 0.001 }])

    const dir = () => wrapper.get('[data-faults-dir="b_to_a"]')
    expect(dir().find('[data-fault-count="parity"]').exists()).toBe(false)  // the plan answered has neither
    listed = [{ id: 'pty-lab', a_to_b: null, b_to_a: { ...dropPlan, drop: 0, parity: 0.02, framing: 0.001, counts: { ...counts, parity: 5, framing: 1 } } }]
    await tick([ptyPair('lab', { faults: true }), ptyPair('rs485'), devicePair('gps', '/dev/ttyUSB0'), remotePair('far')])
    expect(dir().get('[data-faults-on]').text()).toBe('seed 7 · parity 2% · framing 0.1%')
    expect(dir().get('[data-fault-count="parity"]').text()).toBe('5')
    expect(dir().get('[data-fault-count="framing"]').text()).toBe('1')

    // A device or remote pair: only toward its link (B → A); its far end receives through its own UART.
    for (const id of ['device-gps', 'rfc2217-far']) {
      useUiStore().selectPair(id)
      await flushPromises()
      await wrapper.get('[data-faults-choose="a_to_b"]').trigger('click')
      expect(offered()).toEqual([])
      await wrapper.get('[data-faults-choose="b_to_a"]').trigger('click')
      expect(offered()).toEqual(['parity', 'framing'])
      expect(wrapper.get('[data-faults-received-note]').text()).toContain('B → A only')
    }
  })

  it('reads nothing while no pair has faults on', async () => {
    await showDetail()
    await tick([ptyPair('lab'), devicePair('gps', '/dev/ttyUSB0')])
    expect(core.callsOf('vsp_faults')).toEqual([])
  })
})

describe('the faults badge', () => {
  it('is on the card and the row of a pair with faults on, and only then', () => {
    for (const faults of [true, false]) {
      const base = { name: 'lab', portA: '/a', portB: '/b', active: true, selected: false, faults }
      const card = mount(PairCard, { props: { ...base, provider: 'pty', note: null } })
      const row = mount(PairRow, { props: base })
      expect(card.find('[data-faults-badge]').exists()).toBe(faults)
      expect(row.find('[data-faults-badge]').exists()).toBe(faults)
    }
  })
})
