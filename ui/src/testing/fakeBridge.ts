// A stand-in for the native side at the one place the page meets it, for
// unit tests: each command answers through a handler the test gives; a handler
// that throws a string rejects the call with that text, as the shell does.
import type { BridgeEvent } from '../bridge'
import type { PairRecord } from '../records'

export type Answer = (args: Record<string, unknown>) => unknown

export interface Call {
  cmd: string
  args: Record<string, unknown>
}

export interface FakeBridge {
  calls: Call[]
  answers: Record<string, Answer>
  callsOf(cmd: string): Record<string, unknown>[]
  emit(event: string, payload: unknown): void
  listenerCount(event: string): number
}

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const calls: Call[] = []
  const listeners = new Map<string, Set<(event: BridgeEvent<unknown>) => void>>()
  const fake: FakeBridge = {
    calls,
    answers: { ...answers },
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload })
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  }
  window.__MOVRI_VSP__ = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args })
      const answer = fake.answers[cmd]
      if (!answer) throw `command ${cmd} not found`
      return answer(args)
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set()
      set.add(handler)
      listeners.set(event, set)
      return () => set.delete(handler)
    },
    async version() {
      return '0.1.9'
    },
    async close() {},
  }
  return fake
}

export interface FakeCore extends FakeBridge {
  // The core's pair table: listing answers it, removal takes a pair out of it.
  pairs: PairRecord[]
}

// A fake bridge over a live pair table, with the status list the test gives.
export function installFakeCore(pairs: PairRecord[], providers: unknown[] = []): FakeCore {
  const core = installFakeBridge({
    vsp_status: () => providers,
    vsp_list_pairs: () => core.pairs,
    vsp_driver_health: () => null,
    vsp_serial_state: () => [],
    vsp_lines: () => [],
    vsp_taps: () => [],
    vsp_remote_state: () => [],
    vsp_monitor_status: () => [],
    vsp_served: () => [],
    vsp_replays: () => [],
    vsp_remove_pair: ({ id }) => {
      core.pairs = core.pairs.filter((pair) => pair.id !== id)
      return null
    },
  }) as FakeCore
  core.pairs = pairs
  return core
}

// A PTY pair record as the core reports it; counters and fields overridable.
export function ptyPair(name: string, fields: Partial<PairRecord> = {}): PairRecord {
  return {
    id: `pty-${name}`,
    provider: 'pty',
    port_a: `/home/u/.movri/vsp/${name}-a`,
    port_b: `/home/u/.movri/vsp/${name}-b`,
    active: true,
    bytes_a_to_b: 0,
    bytes_b_to_a: 0,
    note: null,
    ...fields,
  }
}

// A device pair record as the core reports it: side A its link, side B the device.
export function devicePair(name: string, device: string, fields: Partial<PairRecord> = {}): PairRecord {
  return {
    id: `device-${name}`,
    provider: 'device',
    port_a: `/home/u/.movri/vsp/${name}`,
    port_b: device,
    active: true,
    bytes_a_to_b: 0,
    bytes_b_to_a: 0,
    note: null,
    ...fields,
  }
}
