import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { PairLines, PairRecord } from '../records'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { modemSide, pairLines } from '../testing/serialRecords'
import { useAppErrorStore } from './appError'
import { BREAK_MS, useLinesStore } from './lines'
import { usePairsStore } from './pairs'

let bridge: FakeBridge
let current: PairLines[]

beforeEach(() => {
  current = [pairLines('pty-vsp0'), pairLines('pty-vsp1')]
  const listed = ['pty-vsp0', 'pty-vsp1', 'com0com-CNCA0']
  bridge = installFakeBridge({
    vsp_list_pairs: () => listed.map((id) => pairRecord(id)),
    vsp_lines: ({ id }) => current.find((lines) => lines.id === id) ?? Promise.reject(`端口对不存在: ${id}`),
    vsp_set_lines: ({ id, side, dtr }) => {
      if (side === 'b' && dtr !== undefined) {
        return Promise.reject('the program at side B of pty-vsp0 drives its DTR and RTS; only RI can be set there')
      }
      const changed = pairLines(id as string, { a: modemSide({ dtr: dtr as boolean }), b: modemSide({ dsr: dtr as boolean, dcd: dtr as boolean }) })
      current = current.map((lines) => (lines.id === id ? changed : lines))
      return changed
    },
    vsp_send_break: ({ id }) => pairLines(id as string, { b: modemSide({ counts: { cts: 0, dsr: 0, rng: 0, dcd: 0, brk: 1 } }) }),
  })
  setActivePinia(createPinia())
})

function pairRecord(id: string): PairRecord {
  const provider = id.startsWith('pty') ? 'pty' : 'com0com'
  return { id, provider, port_a: `${id}-a`, port_b: `${id}-b`, active: true, bytes_a_to_b: 0, bytes_b_to_a: 0, note: null }
}

// The pairs come first, as the window loads them.
async function loadedStore() {
  await usePairsStore().refreshPairs()
  const store = useLinesStore()
  await store.init()
  return store
}

afterEach(() => {
  delete window.__MOVRI_VSP__
})

describe('lines store', () => {
  it("loads each PTY pair's lines once, then follows every event whole", async () => {
    const store = await loadedStore()
    await store.init()
    expect(bridge.callsOf('vsp_lines')).toEqual([{ id: 'pty-vsp0' }, { id: 'pty-vsp1' }])
    expect(bridge.listenerCount('vsp:lines')).toBe(1)
    expect(store.linesOf('pty-vsp1')?.b.dsr).toBe(false)

    bridge.emit('vsp:lines', [pairLines('pty-vsp1', { b: modemSide({ dsr: true }) })])
    expect(store.linesOf('pty-vsp1')?.b.dsr).toBe(true)
    expect(store.linesOf('pty-vsp0')).toBeUndefined()
  })

  it('leaves out a pair removed between the list and its lines', async () => {
    current = [pairLines('pty-vsp1')]
    const store = await loadedStore()
    expect(store.all.map((lines) => lines.id)).toEqual(['pty-vsp1'])
  })

  it('shows the answer to a change at once, before the next event', async () => {
    const store = await loadedStore()
    expect(await store.setLine('pty-vsp0', 'a', 'dtr', true)).toBe(true)
    expect(bridge.callsOf('vsp_set_lines')).toEqual([{ id: 'pty-vsp0', side: 'a', dtr: true }])
    expect(store.linesOf('pty-vsp0')?.b).toMatchObject({ dsr: true, dcd: true })
    expect(store.linesOf('pty-vsp1')?.b.dsr).toBe(false)
  })

  it('sends a break of the usual length from the side asked', async () => {
    const store = await loadedStore()
    expect(await store.sendBreak('pty-vsp1', 'a')).toBe(true)
    expect(bridge.callsOf('vsp_send_break')).toEqual([{ id: 'pty-vsp1', side: 'a', ms: BREAK_MS }])
    expect(store.linesOf('pty-vsp1')?.b.counts.brk).toBe(1)
  })

  it('reports a refusal and keeps the lines as they were', async () => {
    const store = await loadedStore()
    expect(await store.setLine('pty-vsp0', 'b', 'dtr', true)).toBe(false)
    expect(useAppErrorStore().message).toContain('drives its DTR and RTS')
    expect(store.linesOf('pty-vsp0')).toEqual(pairLines('pty-vsp0'))
  })
})
