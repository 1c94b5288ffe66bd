// Whether a pair carries bytes: a few written at its link A, read back
// exactly at its link B, both links opened as a serial program opens them.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { waitFor } from './harness.mjs'

export async function expectCarries(pair) {
  const { O_RDWR, O_NOCTTY, O_NONBLOCK } = fs.constants
  const a = fs.openSync(pair.port_a, O_RDWR | O_NOCTTY | O_NONBLOCK)
  const b = fs.openSync(pair.port_b, O_RDWR | O_NOCTTY | O_NONBLOCK)
  try {
    const sent = Buffer.from(`through ${pair.id}`)
    fs.writeSync(a, sent)
    const got = Buffer.alloc(sent.length)
    let filled = 0
    await waitFor(
      () => {
        try {
          filled += fs.readSync(b, got, filled, sent.length - filled, null)
        } catch (error) {
          if (error.code !== 'EAGAIN') throw error
        }
        return filled === sent.length
      },
      { timeout: 5000, interval: 20, what: `bytes through ${pair.id}` },
    )
    assert.deepEqual(got, sent)
  } finally {
    fs.closeSync(a)
    fs.closeSync(b)
  }
}
