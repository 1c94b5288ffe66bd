import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import { installFakeCore, ptyPair, type FakeCore } from '../../testing/fakeBridge'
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
  delete window.__MOVRI_VSP__
})

async function showSidebar() {
  await usePairsStore().init()
  const wrapper = mount(AppSidebar, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const cardIds = (wrapper: Awaited<ReturnType<typeof showSidebar>>) =>
  wrapper.findAll('[data-pair-id]').map((card) => card.attributes('data-pair-id'))

describe('sidebar', () => {
  it('lists the pairs, filters by text and chip, and says why nothing is listed', async () => {
    usePairsStore().setNote('pty-modem', 'Siemens PLC')
    const wrapper = await showSidebar()
    expect(cardIds(wrapper)).toEqual(['pty-vsp0', 'pty-modem'])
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
    await wrapper.get('[data-pair-id="pty-vsp0"] [data-card-delete]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([{ id: 'pty-vsp0' }])
    expect(useUiStore().selectedPairId).toBe('pty-modem')
    expect(cardIds(wrapper)).toEqual(['pty-modem'])
  })

  it('focuses the filter on Ctrl+F or Cmd+F and empties it on Escape', async () => {
    const wrapper = await showSidebar()
    const field = wrapper.get('[data-resource-filter]').element as HTMLInputElement
    for (const keys of [{ ctrlKey: true, key: 'f' }, { metaKey: true, key: 'F' }]) {
      field.blur()
      const press = new KeyboardEvent('keydown', { ...keys, cancelable: true })
      window.dispatchEvent(press)
      expect(document.activeElement).toBe(field)
      expect(press.defaultPrevented).toBe(true)
    }
    await wrapper.get('[data-resource-filter]').setValue('vsp0')
    expect(cardIds(wrapper)).toEqual(['pty-vsp0'])
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(field.value).toBe('')
    expect(document.activeElement).toBe(field)
    expect(cardIds(wrapper)).toEqual(['pty-vsp0', 'pty-modem'])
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
