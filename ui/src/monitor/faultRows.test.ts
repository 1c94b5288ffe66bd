import { describe, expect, it } from 'vitest'
import { entryRows } from './rows'
import type { MonitorChunk } from './records'

describe('fault entries of the monitor', () => {
  it.each([
    [{ kind: 'seed', seed: 7 }, 'A>B fault: seed 7'],
    [{ kind: 'drop', bytes: 3, at: 1200 }, 'A>B fault: dropped 3 bytes of the chunk from byte 1200'],
    [{ kind: 'flip', bytes: 1, at: 0 }, 'A>B fault: flipped a bit in 1 byte of the chunk from byte 0'],
    [{ kind: 'noise', bytes: 8, at: 16 }, 'A>B fault: put in 8 bytes of noise in the chunk from byte 16'],
    [{ kind: 'stall', ms: 200 }, 'A>B fault: stalled 200 ms'],
    [{ kind: 'delay', ms: 52 }, 'A>B fault: delayed 52 ms'],
    [{ kind: 'hangup', ms: 500 }, 'A>B fault: hung up, the line down for 500 ms'],
    [{ kind: 'parity', bytes: 1, at: 1234 }, 'A>B fault: parity error in byte 1234'],
    [{ kind: 'framing', bytes: 1, at: 77 }, 'A>B fault: framing error in byte 77'],
  ])('shows %j as a row of words', (fault, text) => {
    const chunk = { seq: 1, dir: 'a_to_b', time_us: 5, data: '', sent: false, fault } as MonitorChunk
    const rows = entryRows(chunk, new Uint8Array(), null, 0)
    expect(rows).toEqual([{ kind: 'line', key: 0, dir: 'a_to_b', timeUs: 5, deltaUs: null, text, fault: true }])
  })
})
