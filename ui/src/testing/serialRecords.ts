// Line-settings, modem-line and remote-link records as the core sends them, for tests.
import type { LineSettings, ModemSide, PairLines, RemoteState, SerialState } from '../records'

// 9600 8N1 as a Linux pseudo-terminal reports it: data bits and parity null.
export function lineSide(fields: Partial<LineSettings> = {}): LineSettings {
  return {
    baud_in: 9600,
    baud_out: 9600,
    data_bits: null,
    parity: null,
    stop_bits: 1,
    rts_cts: false,
    xon_xoff: false,
    ...fields,
  }
}

export function serialState(id: string, fields: Partial<SerialState> = {}): SerialState {
  return { id, a: lineSide(), b: lineSide(), mismatch: [], pacing: false, ...fields }
}

export function remoteState(id: string, fields: Partial<RemoteState> = {}): RemoteState {
  return {
    id,
    address: 'rfc2217://127.0.0.1:2000',
    state: 'connected',
    detail: null,
    retry_in_ms: null,
    discarded_bytes: 0,
    ...fields,
  }
}

export function modemSide(fields: Partial<ModemSide> = {}): ModemSide {
  return {
    dtr: false,
    rts: false,
    break: false,
    cts: false,
    dsr: false,
    dcd: false,
    ri: false,
    driven: false,
    counts: { cts: 0, dsr: 0, rng: 0, dcd: 0, brk: 0 },
    ...fields,
  }
}

export function pairLines(id: string, fields: Partial<PairLines> = {}): PairLines {
  return { id, a: modemSide(), b: modemSide(), ...fields }
}
