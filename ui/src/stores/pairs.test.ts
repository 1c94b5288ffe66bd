import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeBridge, ptyPair, type FakeBridge } from '../testing/fakeBridge'
import { NOTES_KEY, usePairsStore } from './pairs'
import { useUiStore } from './ui'

const health = { secure_boot: null, com0com_devices: 0, worst_problem: null, signature_blocked: false }
const providers = [{ kind: 'pty', available: true, detail: null }]

let bridge: FakeBridge
let listed: ReturnType<typeof ptyPair>[]

beforeEach(() => {
  localStorage.clear()
  listed = []
  bridge = installFakeBridge({
    vsp_status: () => providers,
    vsp_list_pairs: () => listed,
    vsp_driver_health: () => health,
    vsp_remove_pair: () => null,
  })
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__MOVRI_VSP__
})

async function startedStore() {
  const store = usePairsStore()
  await store.init()
  return store
}

describe('statistics', () => {
  it('marks a pair active only when a later event shows its counters grew', async () => {
    vi.useFakeTimers()
    const store = await startedStore()
    const tick = (at: number, a: number, b: number) => {
      vi.setSystemTime(at)
      bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: a, bytes_b_to_a: b }), ptyPair('vsp1')])
    }
    tick(1000, 5, 0)
    expect(store.activity).toEqual({})
    expect(store.pairs.map((p) => p.id)).toEqual(['pty-vsp0', 'pty-vsp1'])
    tick(2000, 5, 0)
    expect(store.activity).toEqual({})
    tick(3000, 9, 0)
    expect(store.activity).toEqual({ 'pty-vsp0': 3000 })
    tick(4000, 9, 0)
    expect(store.activity).toEqual({ 'pty-vsp0': 3000 })
    tick(5000, 9, 1)
    expect(store.activity).toEqual({ 'pty-vsp0': 5000 })
  })

  it('knows which pairs grew in the last tick, a new set only when that changes', async () => {
    const store = await startedStore()
    const tick = (counts: [number, number][]) =>
      bridge.emit('vsp:stats', counts.map(([a, b], n) => ptyPair(`vsp${n}`, { bytes_a_to_b: a, bytes_b_to_a: b })))
    const seen: string[][] = []
    let last = store.grewLastTick
    for (const counts of [
      [[0, 0], [0, 0], [0, 0]],
      [[5, 0], [0, 0], [0, 1]],
      [[9, 0], [0, 0], [0, 2]],
      [[9, 0], [3, 0], [0, 2]],
      [[9, 0], [3, 0], [0, 2]],
    ] as [number, number][][]) {
      tick(counts)
      seen.push([...store.grewLastTick].sort())
      if (seen.length === 3) expect(store.grewLastTick).toBe(last)
      last = store.grewLastTick
    }
    expect(seen).toEqual([[], ['pty-vsp0', 'pty-vsp2'], ['pty-vsp0', 'pty-vsp2'], ['pty-vsp1'], []])
  })

  it('lists the pairs by name, numbers by value, whatever order the core sends', async () => {
    const store = await startedStore()
    bridge.emit('vsp:stats', ['bulk297', 'modem', 'bulk10', 'bulk2', 'Bulk3'].map((name) => ptyPair(name)))
    expect(store.pairs.map((pair) => pair.id)).toEqual(['pty-bulk2', 'pty-Bulk3', 'pty-bulk10', 'pty-bulk297', 'pty-modem'])
  })

  it('replaces the list with each event, dropping pairs no longer reported', async () => {
    const store = await startedStore()
    bridge.emit('vsp:stats', [ptyPair('vsp0'), ptyPair('vsp1')])
    bridge.emit('vsp:stats', [ptyPair('vsp1'), ptyPair('vsp2')])
    expect(store.pairs.map((p) => p.id)).toEqual(['pty-vsp1', 'pty-vsp2'])
  })

  it('forgets the activity of a pair removed through the store', async () => {
    vi.useFakeTimers()
    const store = await startedStore()
    const tick = (at: number, bytes: number) => {
      vi.setSystemTime(at)
      bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: bytes }), ptyPair('vsp1', { bytes_a_to_b: bytes })])
    }
    tick(1000, 1)
    tick(2000, 2)
    expect(store.activity).toEqual({ 'pty-vsp0': 2000, 'pty-vsp1': 2000 })
    await store.removePair('pty-vsp0')
    expect(store.activity).toEqual({ 'pty-vsp1': 2000 })
  })

  it('forgets a pair removed outside the store at the first tick without it', async () => {
    vi.useFakeTimers()
    const store = await startedStore()
    vi.setSystemTime(1000)
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: 1 }), ptyPair('vsp1')])
    vi.setSystemTime(2000)
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: 2 }), ptyPair('vsp1')])
    expect(store.activity).toEqual({ 'pty-vsp0': 2000 })
    bridge.emit('vsp:stats', [ptyPair('vsp1')])
    expect(store.activity).toEqual({})
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: 5 }), ptyPair('vsp1')])
    expect(store.activity).toEqual({})
  })

  it('starts a new pair under a removed pair\'s id from its own counters', async () => {
    const store = await startedStore()
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: 100 })])
    await store.removePair('pty-vsp0')
    bridge.emit('vsp:stats', [ptyPair('vsp0', { bytes_a_to_b: 200 })])
    expect(store.activity).toEqual({})
  })
})

describe('init', () => {
  it('listens once and loads providers, pairs and health', async () => {
    listed = [ptyPair('vsp0')]
    const store = usePairsStore()
    await Promise.all([store.init(), store.init()])
    await store.init()
    expect(bridge.listenerCount('vsp:stats')).toBe(1)
    expect(store.providers).toEqual(providers)
    expect(store.pairs.map((p) => p.id)).toEqual(['pty-vsp0'])
    expect(store.health).toEqual(health)
  })

  it('fails with the core\'s text when the pair list cannot be read, yet keeps listening', async () => {
    bridge.answers.vsp_list_pairs = () => {
      throw 'IO 错误: boom'
    }
    const store = usePairsStore()
    await expect(store.init()).rejects.toBe('IO 错误: boom')
    expect(store.providers).toEqual(providers)
    bridge.emit('vsp:stats', [ptyPair('vsp3')])
    expect(store.pairs.map((p) => p.id)).toEqual(['pty-vsp3'])
  })

  it('treats unreadable driver health as none', async () => {
    bridge.answers.vsp_driver_health = () => {
      throw 'no'
    }
    const store = await startedStore()
    expect(store.health).toBeNull()
  })
})

describe('notes', () => {
  it('stores notes trimmed, deletes blank ones and shows them on the pairs', async () => {
    listed = [ptyPair('vsp0'), ptyPair('vsp1')]
    const store = await startedStore()
    store.setNote('pty-vsp0', '  PLC bench \n')
    store.setNote('pty-vsp1', 'modem')
    expect(JSON.parse(localStorage.getItem(NOTES_KEY)!)).toEqual({ 'pty-vsp0': 'PLC bench', 'pty-vsp1': 'modem' })
    store.setNote('pty-vsp1', '   ')
    expect(JSON.parse(localStorage.getItem(NOTES_KEY)!)).toEqual({ 'pty-vsp0': 'PLC bench' })
    expect(store.pairs.map((p) => p.note)).toEqual(['PLC bench', null])
  })

  it.each([
    ['a note kept from an earlier run', JSON.stringify({ 'pty-vsp0': 'kept' }), 'kept'],
    ['an unreadable entry as no notes', '{not json', null],
    ['an entry that is no object as no notes', '["kept"]', null],
  ])('reads %s', async (_, stored, note) => {
    localStorage.setItem(NOTES_KEY, stored)
    listed = [ptyPair('vsp0')]
    const store = usePairsStore()
    await store.refreshPairs()
    expect(store.pairs[0].note).toBe(note)
    expect(localStorage.getItem(NOTES_KEY)).toBe(stored)
  })
})

describe('removePair', () => {
  it.each([
    ['the selected pair clears the selection', 'pty-vsp0', null],
    ['another pair keeps the selection', 'pty-vsp1', 'pty-vsp0'],
  ])('removing %s', async (_, removed, selectedAfter) => {
    listed = [ptyPair('vsp0'), ptyPair('vsp1')]
    const store = await startedStore()
    const ui = useUiStore()
    ui.selectPair('pty-vsp0')
    store.setNote(removed, 'gone with the pair')
    listed = listed.filter((pair) => pair.id !== removed)
    await store.removePair(removed)
    expect(ui.selectedPairId).toBe(selectedAfter)
    expect(JSON.parse(localStorage.getItem(NOTES_KEY)!)).toEqual({})
    expect(store.pairs.map((p) => p.id)).not.toContain(removed)
    expect(bridge.callsOf('vsp_remove_pair')).toEqual([{ id: removed }])
  })

  it('changes nothing when the core refuses', async () => {
    listed = [ptyPair('vsp0')]
    const store = await startedStore()
    useUiStore().selectPair('pty-vsp0')
    store.setNote('pty-vsp0', 'keep')
    bridge.answers.vsp_remove_pair = () => {
      throw '端口对不存在: pty-vsp0'
    }
    await expect(store.removePair('pty-vsp0')).rejects.toBe('端口对不存在: pty-vsp0')
    expect(useUiStore().selectedPairId).toBe('pty-vsp0')
    expect(store.pairs[0].note).toBe('keep')
  })
})

describe('commands', () => {
  const record = ptyPair('bench')
  it.each([
    ['refreshStatus', [], 'vsp_status', {}],
    ['refreshPairs', [], 'vsp_list_pairs', {}],
    ['refreshHealth', [], 'vsp_driver_health', {}],
    ['installDriver', [], 'vsp_install_driver', {}],
    ['fixDriver', [], 'vsp_fix_driver', {}],
    ['getParams', ['com0com-0'], 'vsp_get_params', { id: 'com0com-0' }],
    [
      'applyParams',
      ['com0com-0', 'both', { EmuBR: 'yes' }],
      'vsp_apply_params',
      { id: 'com0com-0', scope: 'both', params: { EmuBR: 'yes' } },
    ],
    [
      'createPair',
      ['pty', null, 'COM7', null],
      'vsp_create_pair',
      { command: { provider: 'pty', name: null, port_a: 'COM7', port_b: null } },
    ],
    ['removePair', ['pty-bench'], 'vsp_remove_pair', { id: 'pty-bench' }],
  ] as const)('%s calls %s with exactly its argument keys', async (operation, args, cmd, expected) => {
    Object.assign(bridge.answers, {
      vsp_install_driver: () => providers,
      vsp_fix_driver: () => health,
      vsp_get_params: () => [{}, {}],
      vsp_apply_params: () => null,
      vsp_create_pair: () => record,
    })
    const store = usePairsStore()
    const run = store[operation] as (...a: unknown[]) => Promise<unknown>
    await run(...args)
    expect(bridge.callsOf(cmd)).toEqual([expected])
  })

  it('reloads the list after creating and answers the new record', async () => {
    const store = usePairsStore()
    bridge.answers.vsp_create_pair = () => {
      listed = [ptyPair('bench')]
      return ptyPair('bench')
    }
    const created = await store.createPair('pty', 'bench', null, null)
    expect(created.id).toBe('pty-bench')
    expect(store.pairs.map((p) => p.id)).toEqual(['pty-bench'])
  })

  it('takes health from a repair, then reloads providers and pairs', async () => {
    const store = usePairsStore()
    const blocked = { ...health, signature_blocked: true }
    bridge.answers.vsp_fix_driver = () => blocked
    expect(await store.fixDriver()).toEqual(blocked)
    expect(store.health).toEqual(blocked)
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['vsp_fix_driver', 'vsp_status', 'vsp_list_pairs'])
  })
})
