import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { SHIFT_GUARD_MS } from '../../composables/useShiftGuard'
import { usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import { useDeviceStatesStore } from '../../stores/deviceStates'
import { devicePair, installFakeCore, ptyPair, type FakeCore } from '../../testing/fakeBridge'
import AppSidebar from './AppSidebar.vue'

let bridge: FakeCore

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  bridge = installFakeCore(
    [ptyPair('vsp0'), ptyPair('modem', { active: false })],
    [{ kind: 'pty', available: true, detail: null }],
  )
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.__MOVRI_VSP__
})

async function showSidebar() {
  await usePairsStore().init()
  const wrapper = mount(AppSidebar, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

type Sidebar = Awaited<ReturnType<typeof showSidebar>>

const cardIds = (wrapper: Sidebar) => wrapper.findAll('[data-pair-id]').map((card) => card.attributes('data-pair-id'))
const card = (id: string) => document.querySelector<HTMLElement>(`[data-pair-id="${id}"]`)!
const trash = (id: string) => card(id).querySelector<HTMLElement>('[data-card-delete]')!

// What a mouse does: the pointer moves onto the element, then clicks it.
function pointTo(element: HTMLElement, x: number) {
  element.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: x, clientY: 10 }))
}
const mouseClick = (element: HTMLElement) => element.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))

function press(key: string, on = document.activeElement as HTMLElement) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
  on.dispatchEvent(event)
  return event
}

describe('sidebar', () => {
  it('lists the pairs by name, name first, filters by text and chip, and says why nothing is listed', async () => {
    usePairsStore().setNote('pty-modem', 'Siemens PLC')
    const wrapper = await showSidebar()
    expect(cardIds(wrapper)).toEqual(['pty-modem', 'pty-vsp0'])
    expect(wrapper.get('[data-pair-id="pty-modem"] [data-card-name]').text()).toBe('modem')
    expect(wrapper.get('[data-pair-id="pty-modem"] [data-pair-ports]').text()).toBe(
      '/home/u/.movri/vsp/modem-a ↔ /home/u/.movri/vsp/modem-b',
    )
    expect(wrapper.get('[data-pair-id="pty-modem"]').text()).toContain('Siemens PLC')
    await wrapper.get('[data-resource-filter]').setValue('plc')
    expect(cardIds(wrapper)).toEqual(['pty-modem'])
    await wrapper.get('[data-chip="active"]').trigger('click')
    expect(cardIds(wrapper)).toEqual([])
    expect(wrapper.get('[data-empty-state]').text()).toBe('没有匹配的端口对')
    await wrapper.get('[title="Clear"]').trigger('click')
    expect(cardIds(wrapper)).toEqual(['pty-vsp0'])
    await wrapper.get('[data-chip="inactive"]').trigger('click')
    expect(cardIds(wrapper)).toEqual(['pty-modem'])
  })

  it('shows the empty hint when there are no pairs, whatever the filter', async () => {
    bridge.pairs = []
    const wrapper = await showSidebar()
    await wrapper.get('[data-chip="inactive"]').trigger('click')
    await wrapper.get('[data-resource-filter]').setValue('nothing')
    expect(wrapper.get('[data-empty-state]').text()).toBe('暂无端口对，点击"新建端口对"创建')
  })

  it('selects a pair by its card and deletes one by its trash at once, without selecting it', async () => {
    const wrapper = await showSidebar()
    await wrapper.get('[data-pair-id="pty-modem"]').trigger('click')
    expect(useUiStore().selectedPairId).toBe('pty-modem')
    expect(wrapper.get('[data-pair-id="pty-modem"]').attributes('aria-selected')).toBe('true')
    pointTo(trash('pty-vsp0'), 200)
    mouseClick(trash('pty-vsp0'))
    await flushPromises()
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([{ id: 'pty-vsp0' }])
    expect(useUiStore().selectedPairId).toBe('pty-modem')
    expect(cardIds(wrapper)).toEqual(['pty-modem'])
  })

  it('a double-click on a trash deletes one pair: the trash that slides under the pointer takes no click', async () => {
    vi.useFakeTimers({ toFake: ['performance'] })
    bridge.pairs = ['bulk1', 'bulk2', 'bulk3', 'bulk4'].map((name) => ptyPair(name))
    await showSidebar()
    pointTo(trash('pty-bulk1'), 200)
    mouseClick(trash('pty-bulk1'))
    mouseClick(trash('pty-bulk1')) // still being removed
    await flushPromises()
    mouseClick(trash('pty-bulk2')) // the second click of the double-click, on the card now under the pointer
    await flushPromises()
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([{ id: 'pty-bulk1' }])

    // Moved onto it, or left where it is for long enough, it deletes.
    pointTo(trash('pty-bulk2'), 201)
    mouseClick(trash('pty-bulk2'))
    await flushPromises()
    vi.advanceTimersByTime(SHIFT_GUARD_MS)
    mouseClick(trash('pty-bulk3'))
    await flushPromises()
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([{ id: 'pty-bulk1' }, { id: 'pty-bulk2' }, { id: 'pty-bulk3' }])
  })

  it('is one Tab stop walked by the arrow keys, Home and End; Enter selects, also on a trash', async () => {
    bridge.pairs = ['bulk10', 'bulk2', 'bulk1'].map((name) => ptyPair(name))
    const wrapper = await showSidebar()
    const tabStops = () => [...document.querySelectorAll<HTMLElement>('[data-pair-list] [tabindex="0"]')].map((e) => e.dataset.pairId)
    expect(tabStops()).toEqual(['pty-bulk1'])
    expect([...document.querySelectorAll('[data-card-delete]')].map((e) => e.getAttribute('tabindex'))).toEqual(['-1', '-1', '-1'])
    card('pty-bulk1').focus()
    const moves: [string, string][] = [
      ['ArrowDown', 'pty-bulk2'],
      ['ArrowDown', 'pty-bulk10'],
      ['ArrowDown', 'pty-bulk10'],
      ['Home', 'pty-bulk1'],
      ['ArrowUp', 'pty-bulk1'],
      ['End', 'pty-bulk10'],
      ['ArrowUp', 'pty-bulk2'],
    ]
    for (const [key, focused] of moves) {
      expect(press(key).defaultPrevented).toBe(true)
      await flushPromises()
      expect([key, (document.activeElement as HTMLElement).dataset.pairId]).toEqual([key, focused])
    }
    expect(tabStops()).toEqual(['pty-bulk2'])
    expect(useUiStore().selectedPairId).toBeNull()
    press('Enter')
    expect(useUiStore().selectedPairId).toBe('pty-bulk2')

    // Enter, or a click from the keyboard, on a trash selects its card.
    expect(press('Enter', trash('pty-bulk10')).defaultPrevented).toBe(true)
    expect(useUiStore().selectedPairId).toBe('pty-bulk10')
    trash('pty-bulk1').click()
    await flushPromises()
    expect(useUiStore().selectedPairId).toBe('pty-bulk1')
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([])
    expect(cardIds(wrapper)).toHaveLength(3)
  })

  it('asks the details on Delete only for the selected card; the focus stays in the list when it goes', async () => {
    bridge.pairs = ['a', 'b', 'c'].map((name) => ptyPair(name))
    await showSidebar()
    const ui = useUiStore()
    card('pty-b').focus()
    press('Delete')
    expect(ui.deleteAsks).toBe(0)
    press('Enter')
    press('Delete')
    expect(ui.deleteAsks).toBe(1)
    await usePairsStore().removePair('pty-b')
    await flushPromises()
    expect((document.activeElement as HTMLElement).dataset.pairId).toBe('pty-c')
  })

  it('brings the selected card into view', async () => {
    const scrolled = vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(function (this: HTMLElement) {})
    await showSidebar()
    useUiStore().selectPair('pty-vsp0')
    await flushPromises()
    expect(scrolled.mock.contexts.map((element) => (element as HTMLElement).dataset.pairId)).toEqual(['pty-vsp0'])
  })

  it('focuses the filter on Ctrl+F or Cmd+F and empties it on Escape', async () => {
    const wrapper = await showSidebar()
    const field = wrapper.get('[data-resource-filter]').element as HTMLInputElement
    for (const keys of [{ ctrlKey: true, key: 'f' }, { metaKey: true, key: 'F' }]) {
      field.blur()
      const event = new KeyboardEvent('keydown', { ...keys, cancelable: true })
      window.dispatchEvent(event)
      expect(document.activeElement).toBe(field)
      expect(event.defaultPrevented).toBe(true)
    }
    await wrapper.get('[data-resource-filter]').setValue('vsp0')
    expect(cardIds(wrapper)).toEqual(['pty-vsp0'])
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(field.value).toBe('')
    expect(document.activeElement).toBe(field)
    expect(cardIds(wrapper)).toEqual(['pty-modem', 'pty-vsp0'])
  })

  it('follows statistics ticks: a change of state and a vanished pair show at once', async () => {
    const wrapper = await showSidebar()
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: 64 }), ptyPair('modem', { active: false, bytes_b_to_a: 8 })])
    await flushPromises()
    expect(wrapper.get('[data-pair-id="pty-modem"]').text()).toContain('空闲')
    bridge.emit('vsp:stats', [ptyPair('vsp0'), ptyPair('modem', { active: true })])
    await flushPromises()
    expect(wrapper.get('[data-pair-id="pty-modem"]').text()).toContain('活动')
    bridge.emit('vsp:stats', [ptyPair('modem')])
    await flushPromises()
    expect(cardIds(wrapper)).toEqual(['pty-modem'])
  })

  it('opens the new-pair dialog from its button', async () => {
    const wrapper = await showSidebar()
    expect(document.querySelector('[data-new-pair-dialog]')).toBeNull()
    await wrapper.get('[data-new-pair]').trigger('click')
    expect(document.querySelector('[data-new-pair-dialog]')).not.toBeNull()
  })
})

describe('traffic and the compact list', () => {
  const tick = (counts: Record<string, number>) =>
    bridge.emit(
      'vsp:stats',
      ['modem', 'vsp0', 'bench'].map((name) => ptyPair(name, { bytes_a_to_b: counts[name] ?? 0 })),
    )
  const marked = () => [...document.querySelectorAll<HTMLElement>('[data-pair-id]')].filter((item) => item.querySelector('[data-flow-mark]')).map((item) => item.dataset.pairId)

  it('marks the pairs whose counters grew in the last tick, as cards and as rows', async () => {
    const wrapper = await showSidebar()
    const table: [string, Record<string, number>[]][] = [
      ['cards', [{}, { modem: 5, bench: 1 }, { modem: 9, bench: 1 }, { modem: 9, bench: 1 }]],
      ['compact', [{}, { vsp0: 3 }, { vsp0: 3 }]],
    ]
    for (const [style, ticks] of table) {
      if (style === 'compact') await wrapper.get('[data-list-style="compact"]').trigger('click')
      const seen: (string | undefined)[][] = []
      for (const counts of ticks) {
        tick(counts)
        await flushPromises()
        seen.push(marked())
      }
      expect(seen).toEqual(style === 'cards' ? [[], ['pty-bench', 'pty-modem'], ['pty-modem'], []] : [[], ['pty-vsp0'], []])
    }
  })

  it('switches to one line a pair, named with its state, and keeps the choice', async () => {
    const wrapper = await showSidebar()
    await wrapper.get('[data-list-style="compact"]').trigger('click')
    expect(wrapper.findAll('[data-pair-row]').map((row) => row.text())).toEqual(['modem空闲', 'vsp0活动'])
    expect(wrapper.find('[data-pair-ports]').exists()).toBe(false)
    expect(wrapper.get('[data-list-style="compact"]').attributes('aria-pressed')).toBe('true')
    expect(localStorage.getItem('movri-vsp-pair-list')).toBe('compact')
    // The keys walk the rows as they walk the cards.
    card('pty-modem').focus()
    press('ArrowDown')
    expect(document.activeElement).toBe(card('pty-vsp0'))
    press('Enter')
    expect(useUiStore().selectedPairId).toBe('pty-vsp0')
    await wrapper.get('[data-list-style="cards"]').trigger('click')
    expect(wrapper.findAll('[data-pair-row]')).toHaveLength(0)
    expect(localStorage.getItem('movri-vsp-pair-list')).toBe('cards')
  })
})

describe('a device pair', () => {
  it('says on its card and its row that its device is gone, not that it is active, and again once it is back', async () => {
    const gps = devicePair('gps', '/dev/ttyUSB0')
    bridge.pairs = [gps]
    let state = 'gone'
    bridge.answers.vsp_device_states = () => [
      { id: 'device-gps', device: '/dev/ttyUSB0', state, error: 'IO 错误: gone', settings_refused: null, reopened: 0 },
    ]
    useDeviceStatesStore().init()
    const wrapper = await showSidebar()
    const shown = () => [card('device-gps').querySelector('[data-card-device-gone]')?.textContent?.trim() ?? null, card('device-gps').textContent?.includes('活动')]
    expect(shown()).toEqual(['已断开', false])
    await wrapper.get('[data-list-style="compact"]').trigger('click')
    expect(shown()).toEqual(['⚠ 已断开', false])
    state = 'reopened'
    bridge.emit('vsp:stats', [{ ...gps }])
    await flushPromises()
    expect(shown()).toEqual([null, true])
  })
})
