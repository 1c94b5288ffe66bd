import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeBridge, ptyPair, type FakeBridge } from '../../testing/fakeBridge'
import type { PairRecord, PortParams } from '../../records'
import { useAppErrorStore } from '../../stores/appError'
import { usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import { useI18nStore } from '../../stores/i18n'
import PairDetail from '../pair/PairDetail.vue'
import DriverParamsCard from './DriverParamsCard.vue'

const com0com = (n: number): PairRecord =>
  ptyPair(`c${n}`, { id: `com0com-${n}`, provider: 'com0com', port_a: `COM${n * 2}`, port_b: `COM${n * 2 + 1}` })

const PORT_A: PortParams = { EmuBR: 'yes', emunoise: '0.5', AddRTTO: '10', CTS: 'on', ri: 'weird' }
const PORT_B: PortParams = { EMUBR: 'no', EmuOverrun: '1', EmuNoise: '0.25', AddRITO: '7', dsr: '!rrts' }

let fake: FakeBridge
let driver: Record<string, PortParams[]>
let wrapper: VueWrapper | undefined

async function showCard(pairs: PairRecord[] = [ptyPair('vsp0'), com0com(1), com0com(2)]) {
  fake.answers.vsp_list_pairs = () => pairs
  const store = usePairsStore()
  await store.refreshPairs()
  wrapper = mount(DriverParamsCard)
  const select = async (id: string | null) => {
    useUiStore().selectPair(id)
    await flushPromises()
  }
  return { store, select, card: () => wrapper!.find('[data-params-card]') }
}

const field = (name: string) => wrapper!.find(`[data-param="${name}"]`)
const values = () => ({
  EmuBR: (field('EmuBR').element as HTMLInputElement).checked,
  EmuOverrun: (field('EmuOverrun').element as HTMLInputElement).checked,
  EmuNoise: (field('EmuNoise').element as HTMLInputElement).value,
  AddRTTO: (field('AddRTTO').element as HTMLInputElement).value,
  AddRITO: (field('AddRITO').element as HTMLInputElement).value,
  cts: (field('cts').element as HTMLSelectElement).value,
  dsr: (field('dsr').element as HTMLSelectElement).value,
})

async function apply() {
  await wrapper!.find('[data-params-apply]').trigger('click')
  await flushPromises()
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  setActivePinia(createPinia())
  useI18nStore().setLocale('en')
  driver = { 'com0com-1': [PORT_A, PORT_B], 'com0com-2': [{ EmuNoise: '0.9' }, { EmuNoise: '0.1' }] }
  fake = installFakeBridge({
    vsp_get_params: ({ id }) => {
      if (!driver[id as string]) throw `不是 com0com 端口对: ${id}`
      return driver[id as string]
    },
    vsp_apply_params: () => null,
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  localStorage.clear()
  delete window.__MOVRI_VSP__
})

describe('the driver parameters card', () => {
  it('loads for a com0com pair only, and again on every change of pair', async () => {
    const { select, card } = await showCard()
    await select('pty-vsp0')
    expect(card().exists()).toBe(false)
    await select('com0com-1')
    expect(card().exists()).toBe(true)
    await select('pty-vsp0')
    expect(card().exists()).toBe(false)
    await select('com0com-2')
    await select(null)
    expect(card().exists()).toBe(false)
    expect(fake.callsOf('vsp_get_params')).toEqual([{ id: 'com0com-1' }, { id: 'com0com-2' }])
  })

  it('fills from the loaded maps with names in any case, pins upper-cased', async () => {
    const { select } = await showCard()
    await select('com0com-1')
    expect(values()).toEqual({
      EmuBR: true, EmuOverrun: false, EmuNoise: '0.5', AddRTTO: '10', AddRITO: '0', cts: 'ON', dsr: 'RDTR',
    })
    // A pin value the driver knows but the list does not: nothing selected.
    expect((field('ri').element as HTMLSelectElement).selectedIndex).toBe(-1)
  })

  it('hides itself and reports a failed read', async () => {
    const { select, card } = await showCard()
    await select('com0com-1')
    driver['com0com-2'] = undefined as unknown as PortParams[]
    await select('com0com-2')
    expect(card().exists()).toBe(false)
    expect(useAppErrorStore().message).toBe('不是 com0com 端口对: com0com-2')
  })

  it('switches scope without fetching, overwriting edits, and keeps it across pairs', async () => {
    const { select } = await showCard()
    await select('com0com-1')
    await field('EmuNoise').setValue('0.75')
    await wrapper!.find('[data-scope="b"]').trigger('click')
    expect(values()).toEqual({
      EmuBR: false, EmuOverrun: true, EmuNoise: '0.25', AddRTTO: '0', AddRITO: '7', cts: 'RRTS', dsr: '!RRTS',
    })
    await wrapper!.find('[data-scope="both"]').trigger('click')
    expect(values().EmuNoise).toBe('0.5')
    await wrapper!.find('[data-scope="a"]').trigger('click')
    expect(values().EmuNoise).toBe('0.5')
    expect(fake.callsOf('vsp_get_params').length).toBe(1)

    await wrapper!.find('[data-scope="b"]').trigger('click')
    await select('com0com-2')
    expect(wrapper!.find('[data-scope="b"]').attributes('aria-pressed')).toBe('true')
    expect(values().EmuNoise).toBe('0.1')
  })

  it('writes exactly the thirteen parameters, then shows what the driver holds and the mark for 2 s', async () => {
    const { select } = await showCard()
    await select('com0com-1')
    await wrapper!.find('[data-scope="a"]').trigger('click')
    await field('EmuOverrun').setValue(true)
    await field('EmuNoise').setValue('0.0000001')
    await field('AddRTTO').setValue('3.7')
    await field('AddRITO').setValue('12abc')
    await field('dsr').setValue('OFF')
    const reread: PortParams = { EmuNoise: '1e-7', AddRTTO: '3', AddRITO: '12', EmuOverrun: 'yes', dsr: 'OFF' }
    fake.answers.vsp_apply_params = () => {
      driver['com0com-1'] = [reread, PORT_B]
      return null
    }
    fake.answers.vsp_list_pairs = () => [com0com(1)]
    await apply()

    expect(fake.callsOf('vsp_apply_params')).toEqual([{
      id: 'com0com-1',
      scope: 'a',
      params: {
        EmuBR: 'yes', EmuOverrun: 'yes', ExclusiveMode: 'no', PlugInMode: 'no', HiddenMode: 'no', AllDataBits: 'no',
        EmuNoise: '1e-7', AddRTTO: '3', AddRITO: '12',
        cts: 'ON', dsr: 'OFF', dcd: 'RDTR', ri: 'WEIRD',
      },
    }])
    expect(fake.calls.map((call) => call.cmd).slice(-3)).toEqual(['vsp_apply_params', 'vsp_list_pairs', 'vsp_get_params'])
    expect(values()).toMatchObject({ EmuBR: false, EmuNoise: '1e-7', cts: 'RRTS' })
    expect(wrapper!.find('[data-params-applied]').text()).toBe('Applied ✓')
    vi.advanceTimersByTime(1999)
    await flushPromises()
    expect(wrapper!.find('[data-params-applied]').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(wrapper!.find('[data-params-applied]').exists()).toBe(false)
  })

  it.each([
    ['EmuNoise', '1.5'], ['EmuNoise', ''], ['AddRTTO', '-1'], ['AddRITO', ''],
  ])('refuses %s = %j, keeping the input and sending nothing', async (name, text) => {
    const { select } = await showCard()
    await select('com0com-1')
    await field(name).setValue(text)
    await apply()
    expect(useAppErrorStore().message).toBe('Invalid values: noise 0~1, timeouts are non-negative integers')
    expect(fake.callsOf('vsp_apply_params')).toEqual([])
    expect((field(name).element as HTMLInputElement).value).toBe(text)
  })

  // The English interface shows the core's texts it knows in English.
  it.each([
    ['provider 不可用: com0com 仅支持 Windows 平台', false, 'Provider unavailable: com0com is supported on Windows only'],
    ['Access denied: a required privilege is not held', true, 'Access denied: a required privilege is not held'],
    ['需要管理员权限: 拒绝访问。', true, 'Administrator privileges required: 拒绝访问。'],
  ])('reports the failed write %j, with the rights hint: %s', async (text, hinted, shown) => {
    const { select } = await showCard()
    await select('com0com-1')
    await field('AddRTTO').setValue('99')
    fake.answers.vsp_apply_params = () => { throw text }
    await apply()
    const hint = 'Administrator privileges required: approve the UAC prompt or run as administrator'
    expect(useAppErrorStore().message).toBe(hinted ? `${hint}\n${shown}` : shown)
    expect(values().AddRTTO).toBe('99')
    expect(fake.callsOf('vsp_list_pairs').length).toBe(1)
    expect(wrapper!.find('[data-params-apply]').text()).toBe('Apply (admin)')
  })

  it('ignores a second apply while one runs', async () => {
    const { select } = await showCard()
    await select('com0com-1')
    let finish!: () => void
    fake.answers.vsp_apply_params = () => new Promise<null>((resolve) => { finish = () => resolve(null) })
    await apply()
    const button = wrapper!.find('[data-params-apply]')
    expect([button.text(), button.attributes('disabled')]).toEqual(['Applying…', ''])
    button.element.dispatchEvent(new Event('click'))
    await flushPromises()
    finish()
    await flushPromises()
    expect(fake.callsOf('vsp_apply_params').length).toBe(1)
    expect(wrapper!.find('[data-params-apply]').attributes('disabled')).toBeUndefined()
  })

  it('writes to the pair selected at the press and re-reads the one selected at the answer', async () => {
    const { select } = await showCard()
    await select('com0com-1')
    let finish!: () => void
    fake.answers.vsp_apply_params = () => new Promise<null>((resolve) => { finish = () => resolve(null) })
    await apply()
    await select('com0com-2')
    finish()
    await flushPromises()
    expect(fake.callsOf('vsp_apply_params')[0].id).toBe('com0com-1')
    expect(fake.callsOf('vsp_get_params').at(-1)).toEqual({ id: 'com0com-2' })
  })
})

describe('the card in the details view', () => {
  it('keeps the chosen side while the selection passes through no pair', async () => {
    fake.answers.vsp_list_pairs = () => [com0com(1), com0com(2)]
    await usePairsStore().refreshPairs()
    const ui = useUiStore()
    ui.selectPair('com0com-1')
    wrapper = mount(PairDetail)
    await flushPromises()
    await wrapper.find('[data-scope="b"]').trigger('click')
    ui.selectPair(null)
    await flushPromises()
    expect(wrapper.find('[data-params-card]').exists()).toBe(false)
    ui.selectPair('com0com-2')
    await flushPromises()
    expect(wrapper.find('[data-scope="b"]').attributes('aria-pressed')).toBe('true')
    expect(values().EmuNoise).toBe('0.1')
  })
})
