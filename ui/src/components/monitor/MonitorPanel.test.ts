import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { MonitorChunk } from '../../monitor/records'
import { useI18nStore } from '../../stores/i18n'
import { usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import { installFakeCore, ptyPair, type FakeCore } from '../../testing/fakeBridge'
import PairDetail from '../pair/PairDetail.vue'

const ID = 'pty-vsp0'
const SAVED = '/home/u/Downloads/Movri VSP captures/vsp0 2026-12-15 11-30-00.txt'
let bridge: FakeCore
let nextSeq: number
let firstSeq: number
let recorded: MonitorChunk[]

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  nextSeq = 0
  firstSeq = 0
  recorded = []
  bridge = installFakeCore([ptyPair('vsp0'), ptyPair('vsp1', { provider: 'com0com', id: 'COM7' }), ptyPair('vsp2')], [])
  const status = () => ({ id: ID, capacity: 1_048_576, first_seq: firstSeq, next_seq: nextSeq, dropped_bytes: 0 })
  Object.assign(bridge.answers, {
    // Each start begins an empty ring, numbering on.
    vsp_monitor_start: () => {
      recorded = []
      firstSeq = nextSeq
      return status()
    },
    vsp_monitor_stop: () => null,
    vsp_monitor_hold: () => ({ ...status(), recording: false }),
    vsp_monitor_read: ({ from }: Record<string, unknown>) => ({
      ...status(),
      chunks: recorded.filter((chunk) => chunk.seq >= (from as number)),
      more: false,
    }),
    vsp_monitor_save: () => [SAVED],
    update_reveal: () => null,
  })
  setActivePinia(createPinia())
  // happy-dom lays nothing out: the list gets the height the window gives it,
  // so that the rows in view exist.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute('data-monitor-list') ? 320 : 0
  })
})

afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  delete window.__MOVRI_VSP__
})

async function showDetail(id = ID) {
  await usePairsStore().init()
  useUiStore().selectPair(id)
  const wrapper = mount(PairDetail, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

function traffic(...parts: [MonitorChunk['dir'], string, number][]) {
  const chunks = parts.map(([dir, text, time_us]) => ({ seq: nextSeq++, dir, time_us, data: btoa(text) }))
  recorded.push(...chunks)
  bridge.emit('vsp:traffic', [{ id: ID, capacity: 1_048_576, first_seq: firstSeq, next_seq: nextSeq, dropped_bytes: 0, chunks, more: false }])
}

// The list redraws at most ten times a second: waits for its next drawing.
async function drawn() {
  await flushPromises()
  await new Promise((done) => setTimeout(done, 120))
  await flushPromises()
}

const rowTexts = (wrapper: ReturnType<typeof mount>) =>
  wrapper.findAll('[data-row-key]').map((row) =>
    row
      .findAll('span')
      .map((cell) => cell.text())
      .filter(Boolean)
      .join(' '),
  )

describe('monitor panel', () => {
  it('is offered for PTY pairs only', async () => {
    const wrapper = await showDetail()
    expect(wrapper.find('[data-monitor-panel]').text()).toContain('开始监视')
    useUiStore().selectPair('COM7')
    await flushPromises()
    expect(wrapper.find('[data-monitor-panel]').exists()).toBe(false)
  })

  it('switches on, shows both directions in their colours, switches between clock and interval, and off', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_start')).toEqual([{ id: ID }])
    const at = new Date(2026, 11, 15, 11, 30, 5).getTime() * 1000
    traffic(['a_to_b', 'AT\r\n', at + 7], ['b_to_a', 'OK\r\n', at + 1_257])
    await drawn()
    expect(rowTexts(wrapper)).toEqual(['11:30:05.000007 A>B 41 54 0D 0A AT..', '11:30:05.001257 B>A 4F 4B 0D 0A OK..'])
    expect(wrapper.findAll('[data-row-key]').map((row) => row.classes().find((c) => c.includes('_to_')))).toEqual([
      'a_to_b',
      'b_to_a',
    ])
    await wrapper.get('[data-monitor-time="delta"]').trigger('click')
    expect(rowTexts(wrapper)).toEqual(['A>B 41 54 0D 0A AT..', '+0.001250 B>A 4F 4B 0D 0A OK..'])
    await wrapper.get('[data-monitor-view="text"]').trigger('click')
    expect(rowTexts(wrapper)).toEqual(['A>B AT\\r\\n', '+0.001250 B>A OK\\r\\n'])
    expect(wrapper.get('[data-monitor-rows]').text()).toBe('2 行')

    // Stopped, the core holds the recording: the rows stay, still savable, and a start says it clears.
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_hold')).toEqual([{ id: ID }])
    expect(bridge.callsOf('vsp_monitor_stop')).toEqual([])
    expect(rowTexts(wrapper)).toEqual(['A>B AT\\r\\n', '+0.001250 B>A OK\\r\\n'])
    expect(wrapper.get('[data-monitor-switch]').text()).toBe('重新开始（清空列表）')
    expect(wrapper.get('[data-monitor-action="save-text"]').attributes('disabled')).toBeUndefined()
    expect(wrapper.find('[data-monitor-action="pause"]').exists()).toBe(false)
    expect(wrapper.get('[data-monitor-stopped-note]').text()).toBe('已停止：记录保留到清空或重新开始，仍可复制和保存')
    // Clear lets the core free what it held.
    await wrapper.get('[data-monitor-action="clear"]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_stop')).toEqual([{ id: ID }])
    expect(wrapper.find('[data-monitor-list]').exists()).toBe(false)
    expect(wrapper.get('[data-monitor-switch]').text()).toBe('开始监视')
  })

  it('asks before a start clears a stopped capture, from the keyboard and in either language', async () => {
    const wrapper = await showDetail()
    const switchButton = () => wrapper.get('[data-monitor-switch]')
    await switchButton().trigger('click')
    await flushPromises()
    traffic(['a_to_b', 'one', 0], ['b_to_a', 'two', 1], ['a_to_b', 'three', 2])
    await drawn()
    await switchButton().trigger('click')
    await flushPromises()

    const asked = () => wrapper.find('[data-monitor-start-confirm]')
    const cases = [
      ['zh', '重新开始将清空已记录的 3 行，且无法恢复。如需保留，请先保存。', '清空并开始', '保留记录'],
      ['en', 'Starting again clears the 3 rows captured, for good. Save them first to keep them.', 'Clear and start', 'Keep them'],
    ] as const
    for (const [locale, question, yes, no] of cases) {
      useI18nStore().setLocale(locale)
      await switchButton().trigger('click')
      await flushPromises()
      expect(asked().attributes('role')).toBe('alertdialog')
      expect(asked().get('p').text()).toBe(question)
      expect(asked().get('[data-monitor-start-confirm-yes]').text()).toBe(yes)
      expect(asked().get('[data-monitor-start-confirm-no]').text()).toBe(no)
      // The answer that clears has the focus; Escape keeps the rows and goes back to the switch.
      expect(document.activeElement).toBe(asked().get('[data-monitor-start-confirm-yes]').element)
      await asked().trigger('keydown', { key: 'Escape' })
      await flushPromises()
      expect(asked().exists()).toBe(false)
      expect(document.activeElement).toBe(switchButton().element)
      expect(rowTexts(wrapper)).toHaveLength(3)
    }
    await switchButton().trigger('click')
    await flushPromises()
    await asked().get('[data-monitor-start-confirm-no]').trigger('click')
    expect(asked().exists()).toBe(false)
    expect(bridge.callsOf('vsp_monitor_start')).toHaveLength(1)

    await switchButton().trigger('click')
    await flushPromises()
    await asked().get('[data-monitor-start-confirm-yes]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_start')).toHaveLength(2)
    expect(asked().exists()).toBe(false)
    expect(wrapper.find('[data-monitor-stopped]').exists()).toBe(false)
    expect(wrapper.get('[data-monitor-rows]').text()).toBe('0 rows')
    // With nothing captured there is nothing to lose: stopped and started again at once.
    await switchButton().trigger('click')
    await flushPromises()
    await switchButton().trigger('click')
    await flushPromises()
    expect(asked().exists()).toBe(false)
    expect(bridge.callsOf('vsp_monitor_start')).toHaveLength(3)
  })

  it('copies the rows picked with a click and a Shift+click', async () => {
    const writeText = vi.fn(() => Promise.resolve())
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    const wrapper = await showDetail()
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    const at = new Date(2026, 11, 15, 9, 0, 0).getTime() * 1000
    traffic(['a_to_b', 'one', at], ['b_to_a', 'two', at + 1], ['a_to_b', 'three', at + 2])
    await drawn()
    expect(wrapper.get('[data-monitor-action="copy"]').attributes('disabled')).toBeDefined()
    const rows = wrapper.findAll('[data-row-key]')
    await rows[2].trigger('click')
    await rows[1].trigger('click', { shiftKey: true })
    await wrapper.get('[data-monitor-action="copy"]').trigger('click')
    await flushPromises()
    const copied = (writeText.mock.calls[0] as unknown as [string])[0].split('\n')
    expect(copied.map((line) => line.replace(/\s+/g, ' ').trim())).toEqual([
      '09:00:00.000001 B>A 74 77 6F two',
      '09:00:00.000002 A>B 74 68 72 65 65 three',
      '',
    ])
    expect(wrapper.get('[data-monitor-action="copy"]').text()).toBe('已复制 ✓')
    expect(document.querySelector('[data-toast]')?.textContent?.trim()).toBe('已复制 2 行')
  })

  it('pauses and clears the list, then saves from the clear point and shows the file', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    traffic(['a_to_b', 'x', 0])
    await drawn()
    await wrapper.get('[data-monitor-action="pause"]').trigger('click')
    traffic(['a_to_b', 'y', 0])
    await drawn()
    expect(rowTexts(wrapper)).toHaveLength(1)
    expect(wrapper.find('[data-monitor-paused]').exists()).toBe(true)
    await wrapper.get('[data-monitor-action="pause"]').trigger('click')
    await drawn()
    expect(rowTexts(wrapper).map((row) => row.slice(-1))).toEqual(['x', 'y'])
    await wrapper.get('[data-monitor-action="clear"]').trigger('click')
    await drawn()
    expect(rowTexts(wrapper)).toEqual([])

    await wrapper.get('[data-monitor-action="save-raw"]').trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_save')).toEqual([{ id: ID, from: 2, format: 'raw' }])
    expect(document.querySelector('[data-toast]')?.textContent).toContain(`已保存：${SAVED}`)
    ;(document.querySelector('[data-reveal]') as HTMLButtonElement).click()
    await flushPromises()
    expect(bridge.callsOf('update_reveal')).toEqual([{ path: SAVED }])

    // With no file manager to show it, the toast says so, and where the file is.
    bridge.answers.update_reveal = () => {
      throw '打开目录失败: No such file or directory (os error 2)'
    }
    ;(document.querySelector('[data-reveal]') as HTMLButtonElement).click()
    await flushPromises()
    expect(document.querySelector('[data-toast]')?.textContent?.trim()).toBe(
      `打开目录失败: No such file or directory (os error 2)\n文件在：${SAVED.slice(0, SAVED.lastIndexOf('/'))}`,
    )
    expect(document.querySelector('[data-toast]')?.getAttribute('role')).toBe('alert')
  })

  it('saves a recording for replay, named so in both languages, and says which command plays it', async () => {
    const twin = '/home/u/Downloads/Movri VSP captures/pty-vsp0-20261215-113000.twin'
    bridge.answers.vsp_monitor_save = () => [twin]
    const wrapper = await showDetail()
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    traffic(['a_to_b', 'AT\r', 0])
    await drawn()
    const button = () => wrapper.get('[data-monitor-action="save-twin"]')
    expect(button().text()).toBe('保存回放录制')
    expect(button().attributes('title')).toContain('movri-vsp-ctl replay')
    useI18nStore().setLocale('en')
    await flushPromises()
    expect(button().text()).toBe('Save recording for replay')
    await button().trigger('click')
    await flushPromises()
    expect(bridge.callsOf('vsp_monitor_save')).toEqual([expect.objectContaining({ id: ID, format: 'twin' })])
    expect(document.querySelector('[data-toast]')?.textContent).toContain(
      `Saved: ${twin}\nPlay it in place of the device: movri-vsp-ctl replay NAME FILE`,
    )
  })

  it('finds bytes forwards and back from the keyboard, and keeps each pair its own way of reading', async () => {
    const wrapper = await showDetail()
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    traffic(['a_to_b', 'AT\r', 0], ['a_to_b', '\nAT\r\n', 1], ['b_to_a', 'OK\r\n\xff', 2])
    await drawn()
    await wrapper.get('[data-monitor-split]').trigger('click', { detail: 1 })
    await wrapper.get('[data-choice-option="crlf"]').trigger('click')
    await wrapper.get('[data-monitor-view="text"]').trigger('click')
    expect(rowTexts(wrapper).map((row) => row.split(' ').slice(1).join(' '))).toEqual(['A>B AT\\r\\n', 'A>B AT\\r\\n', 'B>A OK\\r\\n', 'B>A \\xFF'])

    const find = wrapper.get('[data-monitor-find]')
    await find.setValue('\\r\\n')
    const picked = () => wrapper.findAll('[data-row-key]').findIndex((row) => row.classes('picked'))
    const status = () => wrapper.get('[data-monitor-find-status]').text()
    for (const [shiftKey, row, text] of [
      [false, 0, '第 1 个，共 3 个'],
      [false, 1, '第 2 个，共 3 个'],
      [false, 2, '第 3 个，共 3 个'],
      [false, 0, '第 1 个，共 3 个'],
      [true, 2, '第 3 个，共 3 个'],
    ] as const) {
      await find.trigger('keydown', { key: 'Enter', shiftKey })
      expect([picked(), status()]).toEqual([row, text])
    }
    await wrapper.get('[data-monitor-find-mode="hex"]').trigger('click')
    await find.setValue('FF')
    await wrapper.get('[data-monitor-find-next]').trigger('click')
    expect([picked(), status()]).toEqual([3, '第 1 个，共 1 个'])
    await find.setValue('F')
    await find.trigger('keydown', { key: 'Enter' })
    expect(status()).toBe('十六进制须是成对的 0-9 与 A-F')

    await wrapper.get('[data-monitor-direction="b_to_a"]').trigger('click')
    expect(rowTexts(wrapper)).toHaveLength(2)
    // Another pair reads its own way; back here, the choices are as they were.
    useUiStore().selectPair('pty-vsp2')
    await flushPromises()
    useUiStore().selectPair(ID)
    await flushPromises()
    expect(rowTexts(wrapper).map((row) => row.split(' ').slice(1).join(' '))).toEqual(['B>A OK\\r\\n', 'B>A \\xFF'])
    expect(wrapper.get('[data-monitor-split]').text()).toBe('遇 CR LF 换行')
  })

  it('sends the line typed, as text or hex, to the side chosen, with Enter, and brings back earlier lines with Up and Down', async () => {
    bridge.answers.vsp_send = ({ to, data }: Record<string, unknown>) => ({ id: ID, to, bytes: atob(data as string).length })
    const wrapper = await showDetail()
    await wrapper.get('[data-monitor-switch]').trigger('click')
    await flushPromises()
    const line = wrapper.get('[data-monitor-send-input]')
    const value = () => (line.element as HTMLInputElement).value
    await line.setValue('AT\\r\\n')
    await line.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    await wrapper.get('[data-monitor-send-to="a"]').trigger('click')
    await wrapper.get('[data-monitor-send-mode="hex"]').trigger('click')
    await line.setValue('00 ff 7f')
    await line.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(bridge.callsOf('vsp_send')).toEqual([
      { id: ID, to: 'b', data: btoa('AT\r\n') },
      { id: ID, to: 'a', data: btoa('\x00\xff\x7f') },
    ])
    expect(value()).toBe('')
    await line.setValue('draft')
    for (const [key, text] of [
      ['ArrowUp', '00 ff 7f'],
      ['ArrowUp', 'AT\\r\\n'],
      ['ArrowUp', 'AT\\r\\n'],
      ['ArrowDown', '00 ff 7f'],
      ['ArrowDown', 'draft'],
    ]) {
      await line.trigger('keydown', { key })
      expect(value()).toBe(text)
    }
    await line.setValue('0g')
    await line.trigger('keydown', { key: 'Enter' })
    expect(wrapper.get('[data-monitor-send-problem]').text()).toBe('十六进制须是成对的 0-9 与 A-F')
    expect(bridge.callsOf('vsp_send')).toHaveLength(2)

    const chunk = { seq: nextSeq++, dir: 'b_to_a' as const, time_us: 0, data: btoa('AT\r\n'), sent: true }
    recorded.push(chunk)
    bridge.emit('vsp:traffic', [{ id: ID, capacity: 1_048_576, first_seq: 0, next_seq: nextSeq, dropped_bytes: 0, chunks: [chunk], more: false }])
    await drawn()
    const row = wrapper.get('[data-row-key]')
    expect([row.attributes('data-sent'), row.attributes('title')]).toEqual(['', '从此处发送'])
  })
})
