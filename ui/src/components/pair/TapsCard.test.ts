import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { useAppErrorStore } from '../../stores/appError'
import { useI18nStore } from '../../stores/i18n'
import type { TapRecord } from '../../stores/taps'
import { useUiStore } from '../../stores/ui'
import { eachTestCore, showDetail as showPairDetail, stubClipboard } from '../../testing/eachTestCore'
import { devicePair, ptyPair, type FakeCore } from '../../testing/fakeBridge'

let core: FakeCore
let listed: TapRecord[]
let written: string[]

eachTestCore([ptyPair('lab'), devicePair('gps', '/dev/ttyUSB0'), ptyPair('far', { id: 'rfc2217-far', provider: 'rfc2217' })], (fresh) => {
  core = fresh
  listed = []
  core.answers.vsp_taps = () => listed
  core.answers.vsp_share = ({ id, side, read_only }) => {
    const base = id === 'device-gps' ? 'gps' : id === 'rfc2217-far' ? 'far' : `lab-${side}`
    const tapId = `${base}-tap${listed.filter((tap) => tap.pair === id).length + 1}`
    const record: TapRecord = {
      id: tapId,
      pair: id as string,
      side: (side as 'a' | 'b') ?? 'b',
      link: `/home/u/.movri/vsp/${tapId}`,
      read_only: read_only as boolean,
      bytes_to_tap: 0,
      bytes_from_tap: 0,
      discarded: 0,
      lost: 0,
    }
    listed = [...listed, record]
    return record
  }
  core.answers.vsp_unshare = ({ tap }) => {
    listed = listed.filter((record) => record.id !== tap)
    return null
  }
  written = stubClipboard()
})

const showDetail = (id = 'pty-lab') => showPairDetail(id)

describe('a pair\'s taps', () => {
  it('are offered for PTY, device and remote pairs, in both languages, with what a tap is', async () => {
    const wrapper = await showDetail()
    const card = () => wrapper.get('[data-taps-card]')
    expect(card().get('h3').text()).toBe('分接口')
    expect(card().get('[data-tap-add]').text()).toBe('添加分接口')
    expect(card().get('[data-taps-none]').text()).toBe('还没有分接口')
    useI18nStore().setLocale('en')
    await flushPromises()
    expect(card().get('h3').text()).toBe('Taps')
    expect(card().get('[data-taps-note]').text()).toBe(
      "A tap is one more link on a side, for another program: it gets what the side receives, and what it writes goes where the side's own program's writes go.",
    )
    expect(card().findAll('[data-tap-add-side]').map((choice) => choice.text())).toEqual(['Port A', 'Port B'])

    // A device pair shares its device alone: no side to choose.
    useUiStore().selectPair('device-gps')
    await flushPromises()
    expect(card().find('[data-tap-add-side]').exists()).toBe(false)
    expect(card().get('[data-tap-add-device]').text()).toBe('Device')
    expect(card().get('[data-taps-note]').text()).toContain('the device sends')

    // A remote pair shares its link, side A, alone: its side B is its server.
    useUiStore().selectPair('rfc2217-far')
    await flushPromises()
    expect(card().find('[data-tap-add-side]').exists()).toBe(false)
    expect(card().get('[data-tap-add-link]').text()).toBe('Port A')
    await card().get('[data-tap-add]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_share')).toEqual([{ id: 'rfc2217-far', side: 'a', read_only: false }])
    expect(card().get('[data-tap="far-tap1"] [data-tap-side]').text()).toBe('Port A')
  })

  it('adds a tap on the side chosen, read-only when switched, shows its link and counts refreshed by the ticks, copies, and removes it', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-tap-add-side="b"]').trigger('click')
    await wrapper.get('[data-tap-add-read-only] input').setValue(true)
    await wrapper.get('[data-tap-add]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_share')).toEqual([{ id: 'pty-lab', side: 'b', read_only: true }])

    const row = () => wrapper.get('[data-tap="lab-b-tap1"]')
    expect(row().get('[data-tap-side]').text()).toBe('端口 B')
    expect(row().get('[data-tap-read-only]').text()).toBe('只读')
    expect(row().get('[data-tap-link] [data-whole-path]').attributes('data-whole-path')).toBe('/home/u/.movri/vsp/lab-b-tap1')
    expect(row().get('[data-tap-lost]').attributes('data-warn')).toBeUndefined()
    expect(wrapper.find('[data-taps-none]').exists()).toBe(false)

    listed = [{ ...listed[0], bytes_to_tap: 1536, bytes_from_tap: 0, discarded: 7, lost: 3 }]
    core.emit('vsp:stats', [...core.pairs])
    await flushPromises()
    expect(row().get('[data-tap-to]').text()).toBe('1.5 KB')
    expect(row().get('[data-tap-to]').attributes('title')).toBe('1536')
    expect(row().get('[data-tap-discarded]').text()).toBe('7 B')
    expect(row().get('[data-tap-lost]').text()).toBe('3 B')
    expect(row().get('[data-tap-lost]').attributes('data-warn')).toBe('true')

    await row().get('[data-tap-link]').trigger('click')
    await flushPromises()
    expect(written).toEqual(['/home/u/.movri/vsp/lab-b-tap1'])
    expect(row().get('[data-tap-link]').text()).toContain('已复制 ✓')

    await row().get('[data-tap-remove]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_unshare')).toEqual([{ id: 'pty-lab', tap: 'lab-b-tap1' }])
    expect(wrapper.find('[data-tap]').exists()).toBe(false)
  })

  it('shows which link owns the DTR and RTS a tap shares, as each tick tells', async () => {
    const wrapper = await showDetail()
    for (const side of ['a', 'a', 'b']) {
      await wrapper.get(`[data-tap-add-side="${side}"]`).trigger('click')
      await wrapper.get('[data-tap-add]').trigger('click')
      await flushPromises()
    }
    const badge = (tap: string) => wrapper.find(`[data-tap="${tap}"] [data-tap-lines-owner]`)
    expect(badge('lab-a-tap1').exists()).toBe(false)

    listed = listed.map((tap) => ({ ...tap, lines_owner: tap.side === 'a' ? 'lab-a-tap2' : null }))
    core.emit('vsp:stats', [...core.pairs])
    await flushPromises()
    expect(badge('lab-a-tap2').text()).toBe('掌控 DTR/RTS')
    expect(badge('lab-a-tap2').classes()).toContain('owner')
    expect(badge('lab-a-tap1').text()).toBe('DTR/RTS：lab-a-tap2')
    expect(badge('lab-b-tap1').exists()).toBe(false)
    useI18nStore().setLocale('en')
    await flushPromises()
    expect(badge('lab-a-tap2').text()).toBe('Owns DTR/RTS')
    expect(badge('lab-a-tap2').attributes('title')).toContain('owns both while it runs')

    // The side's own program may own them: its link is named.
    listed = listed.map((tap) => ({ ...tap, lines_owner: tap.side === 'a' ? 'lab-a' : null }))
    core.emit('vsp:stats', [...core.pairs])
    await flushPromises()
    expect(badge('lab-a-tap2').text()).toBe('DTR/RTS: lab-a')
    expect(badge('lab-a-tap2').classes()).not.toContain('owner')
  })

  it('leaves a device pair\'s side to the core, whose default is the device', async () => {
    const wrapper = await showDetail('device-gps')
    await wrapper.get('[data-tap-add]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_share')).toEqual([{ id: 'device-gps', read_only: false }])
    expect(wrapper.get('[data-tap="gps-tap1"] [data-tap-side]').text()).toBe('设备')
  })

  it('shows a refusal of the core in the error toast and keeps the taps shown', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-tap-add]').trigger('click')
    await flushPromises()
    core.answers.vsp_unshare = () => {
      throw 'pty-lab has no tap lab-a-tap1 (its taps: none)'
    }
    await wrapper.get('[data-tap-remove]').trigger('click')
    await flushPromises()
    expect(useAppErrorStore().message).toBe('pty-lab has no tap lab-a-tap1 (its taps: none)')
    expect(wrapper.find('[data-tap="lab-a-tap1"]').exists()).toBe(true)
  })
})
