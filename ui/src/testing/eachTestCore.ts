// The frame the store and card tests share: each test starts on a clean page
// with a fake core of its own (the pairs given, then whatever answers the
// file's prepare sets) and a Pinia of its own; after it the core and any
// stubbed globals go. A store's test then starts its store and emits the
// statistics ticks; a card's test shows a pair's details.
import { afterEach, beforeEach, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import PairDetail from '../components/pair/PairDetail.vue'
import type { PairRecord } from '../records'
import { usePairsStore } from '../stores/pairs'
import { useUiStore } from '../stores/ui'
import { installFakeCore, type FakeCore } from './fakeBridge'

export function eachTestCore(pairs: PairRecord[], prepare: (core: FakeCore) => void = () => {}) {
  beforeEach(() => {
    localStorage.clear()
    document.body.innerHTML = ''
    prepare(installFakeCore(pairs))
    setActivePinia(createPinia())
  })
  afterEach(() => {
    vi.unstubAllGlobals()
    delete window.__MOVRI_VSP__
  })
}

// What the system clipboard was given, in order, for the test that stubs it.
export function stubClipboard(): string[] {
  const written: string[] = []
  vi.stubGlobal('navigator', { clipboard: { writeText: async (text: string) => void written.push(text) } })
  return written
}

// The pairs listed, then the store started as the window starts it.
export async function startStore<Store extends { init(): unknown }>(use: () => Store): Promise<Store> {
  await usePairsStore().init()
  const store = use()
  store.init()
  await flushPromises()
  return store
}

// One statistics tick of the core, listing these pairs, and what it sets off.
export async function statsTick(core: FakeCore, pairs: PairRecord[]) {
  core.emit('vsp:stats', pairs)
  await flushPromises()
}

// The details of the pair id as the window shows them, after the stores
// given are started (the others start with their cards).
export async function showDetail(id: string, ...stores: Array<() => { init(): unknown }>) {
  await usePairsStore().init()
  for (const use of stores) use().init()
  useUiStore().selectPair(id)
  const wrapper = mount(PairDetail, { attachTo: document.body })
  await flushPromises()
  return wrapper
}
