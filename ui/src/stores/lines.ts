import { defineStore } from 'pinia'
import { invoke } from '../bridge'
import type { PairLines } from '../records'
import { useAppErrorStore } from './appError'
import { useLiveList } from './liveList'
import { usePairsStore } from './pairs'

export type Side = 'a' | 'b'
export type SettableLine = 'dtr' | 'rts' | 'ri'

// A break long enough for any receiver to see as one (a real port's is some
// hundreds of milliseconds); the core delivers it at once whatever its length.
export const BREAK_MS = 250

// The modem lines of every PTY pair, both sides, kept current by the core's
// events; the user sets a side's DTR, RTS and RI and sends breaks from it.
export const useLinesStore = defineStore('lines', () => {
  const appError = useAppErrorStore()
  const pairs = usePairsStore()

  // The core answers vsp_lines for one pair, and has lines for PTY pairs
  // only; a pair removed meanwhile is left out rather than failing the rest.
  async function loadAll(): Promise<PairLines[]> {
    const ids = pairs.pairs.filter((pair) => pair.provider === 'pty').map((pair) => pair.id)
    const answers = await Promise.allSettled(ids.map((id) => invoke<PairLines>('vsp_lines', { id })))
    return answers.flatMap((answer) => (answer.status === 'fulfilled' ? [answer.value] : []))
  }

  const list = useLiveList<PairLines>('vsp_lines', 'vsp:lines', loadAll)

  function linesOf(id: string): PairLines | undefined {
    return list.byId.value.get(id)
  }

  // The answer is the pair's record after the change: shown at once rather
  // than at the next event. Resolves whether the core took it.
  async function answered(command: string, args: Record<string, unknown>): Promise<boolean> {
    const lines = await appError.attemptValue(() => invoke<PairLines>(command, args))
    if (lines) list.acceptOne(lines)
    return lines !== undefined
  }

  function setLine(id: string, side: Side, line: SettableLine, on: boolean): Promise<boolean> {
    return answered('vsp_set_lines', { id, side, [line]: on })
  }

  function sendBreak(id: string, side: Side, ms = BREAK_MS): Promise<boolean> {
    return answered('vsp_send_break', { id, side, ms })
  }

  return { all: list.items, linesOf, setLine, sendBreak, refresh: list.refresh, init: list.init }
})
