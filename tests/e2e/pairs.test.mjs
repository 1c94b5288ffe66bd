// A pair's whole life through the window: created from page script, its two
// links used by a real serial program (this test), its traffic in
// "vsp:stats" once a second, quitting with it alive (its links go with the
// window), and the next start.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { makeHome, startApp, waitFor } from './harness.mjs'

let home
let app
let pair
const written = { a: 'hello from side A\r\n', b: 'and back from B\x00\xff' }

before(async () => {
  home = await makeHome()
  app = await startApp({ name: 'pairs', home })
})
after(async () => {
  await app?.quit()
})

const newPair = { command: { provider: 'pty', name: null, port_a: null, port_b: null } }

// Opens a link as a serial program would: read-write, not as the controlling terminal.
function openPort(link) {
  const { O_RDWR, O_NOCTTY, O_NONBLOCK } = fs.constants
  return fs.openSync(link, O_RDWR | O_NOCTTY | O_NONBLOCK)
}

async function readExactly(fd, size) {
  const buffer = Buffer.alloc(size)
  let filled = 0
  await waitFor(
    () => {
      try {
        filled += fs.readSync(fd, buffer, filled, size - filled, null)
      } catch (error) {
        if (error.code !== 'EAGAIN') throw error
      }
      return filled === size
    },
    { timeout: 5000, interval: 20, what: `${size} bytes` },
  )
  return buffer
}

test('vsp_status answers the pty entry, then the remote one, then the device one', async () => {
  const providers = await app.invoke('vsp_status')
  assert.deepEqual(providers.map(({ kind, available }) => ({ kind, available })), [
    { kind: 'pty', available: true },
    { kind: 'rfc2217', available: true },
    { kind: 'device', available: true },
  ])
})

test('a pair created from page script joins its two links', async () => {
  pair = await app.invoke('vsp_create_pair', newPair)
  const links = path.join(home, '.movri', 'vsp')
  assert.deepEqual(pair, {
    id: 'pty-vsp0',
    provider: 'pty',
    port_a: path.join(links, 'vsp0-a'),
    port_b: path.join(links, 'vsp0-b'),
    active: true,
    bytes_a_to_b: 0,
    bytes_b_to_a: 0,
    note: null,
  })

  const a = openPort(pair.port_a)
  const b = openPort(pair.port_b)
  try {
    const fromA = Buffer.from(written.a, 'latin1')
    fs.writeSync(a, fromA)
    assert.deepEqual(await readExactly(b, fromA.length), fromA)
    const fromB = Buffer.from(written.b, 'latin1')
    fs.writeSync(b, fromB)
    assert.deepEqual(await readExactly(a, fromB.length), fromB)
  } finally {
    fs.closeSync(a)
    fs.closeSync(b)
  }
})

test('"vsp:stats" arrives about once a second and carries the pair', async () => {
  const listener = await app.listen('vsp:stats')
  const events = await waitFor(async () => {
    const got = await app.received(listener)
    return got.length >= 5 && got
  }, { what: 'five vsp:stats events' })

  for (const e of events) {
    assert.deepEqual(e.keys, ['event', 'payload'])
    assert.equal(e.event, 'vsp:stats')
  }
  const gaps = events.slice(1).map((e, i) => e.at - events[i].at)
  // Generous bounds: a busy machine delays a delivery now and then, but
  // never turns one second into two events, or into three seconds.
  for (const gap of gaps) assert.ok(gap >= 400 && gap <= 2500, `gaps between events: ${gaps}`)
  const mean = gaps.reduce((sum, gap) => sum + gap, 0) / gaps.length
  assert.ok(mean >= 900 && mean <= 1600, `mean gap ${mean} ms`)

  const last = events.at(-1).payload
  assert.deepEqual(
    last.map(({ id, bytes_a_to_b, bytes_b_to_a }) => ({ id, bytes_a_to_b, bytes_b_to_a })),
    [{ id: 'pty-vsp0', bytes_a_to_b: written.a.length, bytes_b_to_a: written.b.length }],
  )
  await app.unlisten(listener)
})

test('unlisten stops delivery', async () => {
  const stopped = await app.listen('vsp:stats')
  const still = await app.listen('vsp:stats')
  await waitFor(async () => (await app.received(stopped)).length >= 1, { what: 'a first event' })
  await app.unlisten(stopped)
  const countAtStop = (await app.received(stopped)).length
  const otherAtStop = (await app.received(still)).length
  await sleep(2500)
  assert.equal((await app.received(stopped)).length, countAtStop)
  assert.ok((await app.received(still)).length >= otherAtStop + 2, 'the other listener kept receiving')
  await app.unlisten(still)
})

test('quitting with a live pair ends the process cleanly and removes its links', async () => {
  assert.equal(await app.closeFromPage(), 0)
  for (const link of [pair.port_a, pair.port_b]) assert.equal(fs.existsSync(link), false, link)
  assert.deepEqual(fs.readdirSync(path.dirname(pair.port_a)), [])
  await app.quit()
})

test('the next start lists no pairs, and a new pair takes the old names', async () => {
  app = await startApp({ name: 'pairs-again', home })
  assert.deepEqual(await app.invoke('vsp_list_pairs'), [])
  const listener = await app.listen('vsp:stats')
  const [first] = await waitFor(() => app.received(listener).then((got) => got.length > 0 && got), {
    what: 'a vsp:stats event',
  })
  assert.deepEqual(first.payload, [])

  const again = await app.invoke('vsp_create_pair', newPair)
  assert.equal(again.id, 'pty-vsp0')
  assert.equal(again.port_a, pair.port_a)
  const a = openPort(again.port_a)
  const b = openPort(again.port_b)
  try {
    fs.writeSync(a, 'again')
    assert.equal((await readExactly(b, 5)).toString(), 'again')
  } finally {
    fs.closeSync(a)
    fs.closeSync(b)
  }
  await app.screenshot('pairs-after-restart')
})
