// One "vsp:stats" tick with 500 pairs, through the store and the whole
// rendered window (sidebar, details, header, status bar), as the core sends
// it every second. Run with: npm run bench
import { bench, describe } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import App from '../src/App.vue'
import { installFakeBridge, ptyPair } from '../src/testing/fakeBridge'
import { serialState } from '../src/testing/serialRecords'

const PAIRS = 500

async function mountedWindow() {
  let counter = 0
  const list = () =>
    Array.from({ length: PAIRS }, (_, i) =>
      // A tenth of the pairs carry traffic on each tick.
      ptyPair(`vsp${i}`, { bytes_a_to_b: i % 10 === 0 ? counter * 64 : 0, bytes_b_to_a: 0 }),
    )
  const bridge = installFakeBridge({
    vsp_status: () => [{ kind: 'pty', available: true, detail: null }],
    vsp_list_pairs: list,
    vsp_driver_health: () => null,
    // Every pair's line settings, as the core reports them; a tick leaves them be.
    vsp_serial_state: () => Array.from({ length: PAIRS }, (_, i) => serialState(`pty-vsp${i}`)),
    vsp_remote_state: () => [],
    // Read again on every tick while PTY pairs are listed; nothing served here.
    vsp_served: () => [],
  })
  setActivePinia(createPinia())
  mount(App, { attachTo: document.body })
  await flushPromises()
  return async () => {
    counter += 1
    bridge.emit('vsp:stats', list())
    await nextTick()
  }
}

describe(`statistics tick with ${PAIRS} pairs`, async () => {
  const tick = await mountedWindow()
  bench('store update and re-render', tick, { time: 2000 })
})
