import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { PairRecord, ReplayRecord } from '../../records'
import { useI18nStore } from '../../stores/i18n'
import { useReplaysStore } from '../../stores/replays'
import { useUiStore } from '../../stores/ui'
import { eachTestCore, showDetail as showPairDetail, startStore, statsTick } from '../../testing/eachTestCore'
import { ptyPair, type FakeCore } from '../../testing/fakeBridge'

const running: ReplayRecord = {
  id: 'pty-lab',
  side: 'b',
  file: 'meter.twin',
  state: 'running',
  answers_given: 1,
  answers: 4,
  bytes_matched: 5,
  bytes_expected: 20,
  difference: null,
}
const differed: ReplayRecord = {
  ...running,
  state: 'differed',
  bytes_matched: 10,
  difference: {
    offset: 10,
    line: 3,
    recorded_hex: '31 0d',
    recorded_text: '"1\\r"',
    received_hex: '32 0d',
    received_text: '"2\\r"',
  },
}

let core: FakeCore
let listed: ReplayRecord[]

eachTestCore([ptyPair('lab'), ptyPair('rs485')], (fresh) => {
  core = fresh
  listed = []
  core.answers.vsp_replays = () => listed
})

async function showDetail(id = 'pty-lab') {
  const wrapper = await showPairDetail(id, useReplaysStore)
  useI18nStore().setLocale('en')
  await flushPromises()
  return wrapper
}

const tick = (pairs: PairRecord[] = [ptyPair('lab'), ptyPair('rs485')]) => statsTick(core, pairs)

describe('the replays store', () => {
  it('reads the reports on every tick while there is a pair, and empties without pairs', async () => {
    const store = await startStore(useReplaysStore)
    listed = [running]
    await tick()
    expect(store.replayOf('pty-lab')).toEqual(running)
    expect(store.replayOf('pty-rs485')).toBeUndefined()
    const reads = core.callsOf('vsp_replays').length
    await tick([])
    expect(core.callsOf('vsp_replays').length).toBe(reads)
    expect(store.records).toEqual([])
  })
})

describe('the replay card', () => {
  it('is there only while the pair has a report', async () => {
    const wrapper = await showDetail()
    expect(wrapper.find('[data-replay-card]').exists()).toBe(false)
    listed = [running]
    await tick()
    expect(wrapper.get('[data-replay-card] h3').text()).toBe('Replay')
    useUiStore().selectPair('pty-rs485')
    await flushPromises()
    expect(wrapper.find('[data-replay-card]').exists()).toBe(false)
  })

  it('shows the progress as an accessible bar, then the first difference in hex and text', async () => {
    const wrapper = await showDetail()
    listed = [running]
    await tick()
    expect(wrapper.get('[data-replay-file]').text()).toBe('meter.twin')
    expect(wrapper.get('[data-replay-state]').text()).toBe('Running')
    const bar = wrapper.get('[data-replay-progress]')
    expect(bar.attributes('role')).toBe('progressbar')
    expect(bar.attributes('tabindex')).toBe('0')
    expect(bar.attributes('aria-label')).toBe('Replay progress')
    expect(bar.attributes('aria-valuemin')).toBe('0')
    expect(bar.attributes('aria-valuemax')).toBe('100')
    expect(bar.attributes('aria-valuenow')).toBe('25')
    expect(bar.attributes('aria-valuetext')).toBe('1 of 4 answers given, 5 of 20 bytes received')
    expect(wrapper.find('[data-replay-difference]').exists()).toBe(false)

    listed = [differed]
    await tick()
    expect(wrapper.get('[data-replay-state]').text()).toBe('Differed')
    expect(wrapper.get('[data-replay-where]').text()).toBe(
      'The program sent something else at byte offset 10 (line 3 of the recording)',
    )
    const bytes = (row: string) => ['hex', 'text'].map((part) => wrapper.get(`[data-replay-bytes="${row}"] .${part}`).text())
    expect(bytes('recorded')).toEqual(['31 0d', '"1\\r"'])
    expect(bytes('received')).toEqual(['32 0d', '"2\\r"'])
    expect(wrapper.get('[data-replay-difference]').attributes('tabindex')).toBe('0')
  })

  it.each([
    [{ ...running, answers: 0, answers_given: 0, bytes_matched: 3, bytes_expected: 4 }, '75'],
    [{ ...running, answers: 0, answers_given: 0, bytes_matched: 0, bytes_expected: 0, state: 'finished' as const }, '100'],
    [{ ...running, state: 'stopped' as const }, '25'],
  ])('measures %o as %s percent', async (record, percent) => {
    const wrapper = await showDetail()
    listed = [record]
    await tick()
    expect(wrapper.get('[data-replay-progress]').attributes('aria-valuenow')).toBe(percent)
  })

  it('says past the end of the recording, and nothing for bytes there are none of', async () => {
    const wrapper = await showDetail()
    listed = [{ ...differed, difference: { ...differed.difference!, line: 0, recorded_hex: '', recorded_text: '' } }]
    await tick()
    expect(wrapper.get('[data-replay-where]').text()).toContain('(after the end of the recording)')
    expect(wrapper.get('[data-replay-bytes="recorded"]').text()).toBe('nothing')
    useI18nStore().setLocale('zh')
    await flushPromises()
    expect(wrapper.get('[data-replay-card] h3').text()).toBe('回放')
  })
})
