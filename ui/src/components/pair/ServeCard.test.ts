import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { ServedRecord } from '../../records'
import { useAppErrorStore } from '../../stores/appError'
import { useI18nStore } from '../../stores/i18n'
import { useServedStore } from '../../stores/served'
import { useUiStore } from '../../stores/ui'
import { eachTestCore, showDetail as showPairDetail, stubClipboard } from '../../testing/eachTestCore'
import { devicePair, ptyPair, type FakeCore } from '../../testing/fakeBridge'

let core: FakeCore
let listed: ServedRecord[]
let written: string[]

eachTestCore([ptyPair('lab'), devicePair('gps', '/dev/ttyUSB0')], (fresh) => {
  core = fresh
  listed = []
  core.answers.vsp_served = () => listed
  core.answers.vsp_serve = ({ id, side, mode }) => {
    const record: ServedRecord = {
      id: id as string,
      side: side as 'a' | 'b',
      path: `/home/u/.movri/vsp/lab-${side}`,
      address: '127.0.0.1:40123',
      mode: mode as 'rfc2217' | 'raw',
      clients: 0,
      refused: 0,
      dropped: 0,
    }
    listed = [...listed, record]
    return record
  }
  core.answers.vsp_unserve = ({ side }) => {
    listed = listed.filter((record) => record.side !== side)
    return null
  }
  written = stubClipboard()
})

const showDetail = (id = 'pty-lab') => showPairDetail(id, useServedStore)

describe('serving a pair to the network', () => {
  it('is offered for a PTY pair only, in both languages, with the safety note', async () => {
    const wrapper = await showDetail()
    const card = () => wrapper.get('[data-serve-card]')
    expect(card().get('h3').text()).toBe('共享到网络')
    expect(card().get('[data-serve-note]').text()).toContain('SSH')
    useI18nStore().setLocale('en')
    await flushPromises()
    expect(card().get('h3').text()).toBe('Serve to the network')
    expect(card().get('[data-serve-note]').text()).toBe(
      'RFC 2217 has no password: whoever reaches the address reads and writes this side. From another machine, keep it on loopback and go through an SSH tunnel (ssh -L).',
    )
    expect(card().get('[data-serve-listen]').attributes('placeholder')).toBe('Empty: 127.0.0.1, a free port')
    useUiStore().selectPair('device-gps')
    await flushPromises()
    expect(wrapper.find('[data-serve-card]').exists()).toBe(false)
  })

  it('serves the side and mode chosen at the address typed, shows it bound, refreshed by the ticks, and stops', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-serve-side="b"]').trigger('click')
    await wrapper.get('[data-serve-mode="raw"]').trigger('click')
    await wrapper.get('[data-serve-listen]').setValue('127.0.0.1:0')
    await wrapper.get('[data-serve-start]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_serve')).toEqual([{ id: 'pty-lab', side: 'b', mode: 'raw', listen: '127.0.0.1:0' }])

    const row = () => wrapper.get('[data-served="b"]')
    expect(row().get('[data-served-address]').text()).toContain('127.0.0.1:40123')
    expect(row().get('[data-served-mode]').text()).toBe('原始 TCP')
    expect(row().get('[data-served-clients]').text()).toBe('0')
    expect(row().get('[data-served-dropped]').text()).toBe('0')
    // The other side can still be served; the field is left for it.
    expect(wrapper.findAll('[data-serve-side]').map((choice) => choice.attributes('data-serve-side'))).toEqual(['a'])

    listed = [{ ...listed[0], clients: 1, dropped: 2 }]
    core.emit('vsp:stats', [...core.pairs])
    await flushPromises()
    expect(row().get('[data-served-clients]').text()).toBe('1')
    expect(row().get('[data-served-dropped]').text()).toBe('2')

    await row().get('[data-served-address]').trigger('click')
    await flushPromises()
    expect(written).toEqual(['127.0.0.1:40123'])
    expect(row().get('[data-served-address]').text()).toContain('已复制 ✓')

    await row().get('[data-serve-stop]').trigger('click')
    await flushPromises()
    expect(core.callsOf('vsp_unserve')).toEqual([{ id: 'pty-lab', side: 'b' }])
    expect(wrapper.find('[data-served]').exists()).toBe(false)
  })

  it('shows a refusal of the core in the error toast and keeps what was typed', async () => {
    const wrapper = await showDetail()
    core.answers.vsp_serve = () => {
      throw 'cannot listen at 127.0.0.1:7000: Address already in use'
    }
    await wrapper.get('[data-serve-listen]').setValue('127.0.0.1:7000')
    await wrapper.get('[data-serve-start]').trigger('click')
    await flushPromises()
    expect(useAppErrorStore().message).toBe('cannot listen at 127.0.0.1:7000: Address already in use')
    expect((wrapper.get('[data-serve-listen]').element as HTMLInputElement).value).toBe('127.0.0.1:7000')
    expect(wrapper.find('[data-served]').exists()).toBe(false)
  })
})
