// The window's links end with the window: closing it removes them, also
// while a program has one open, and removes nothing else. A second window
// and a headless host of the same user share the link folder meanwhile: they
// cannot take the window's names, and they keep their own links.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'
import { after, test } from 'node:test'
import { PageError, binary, makeHome, startApp, waitFor } from './harness.mjs'
import { expectCarries } from './carries.mjs'
import { openSerial } from './serial-program.mjs'

const headlessBinary = path.join(path.dirname(binary), 'movri-vsp-headless')
const pty = (name = null) => ({ command: { provider: 'pty', name, port_a: null, port_b: null } })

let first
let second
let host

after(async () => {
  await first?.quit()
  await second?.quit()
  if (host?.child.exitCode === null) host.child.kill('SIGKILL')
})

// movri-vsp-headless over the same home, spoken to in JSON lines.
function startHost(home) {
  const child = spawn(headlessBinary, [], {
    env: { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home },
    stdio: ['pipe', 'pipe', 'inherit'],
  })
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)))
  const answers = new Map()
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line)
    if ('id' in message) answers.get(message.id)?.(message)
  })
  let next = 1
  return {
    child,
    pid: child.pid,
    ask(cmd, args = {}) {
      const id = next++
      return new Promise((resolve) => {
        answers.set(id, resolve)
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`)
      })
    },
    end() {
      child.stdin.end()
      return exited
    },
  }
}

// The link folder's entries, or with locks those of the lock folder beside it.
function entries(home, { locks = false } = {}) {
  const folder = path.join(home, '.movri', locks ? 'vsp.locks' : 'vsp')
  return fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []
}

function targets(pairs) {
  return pairs.flatMap((pair) => [pair.port_a, pair.port_b].map((link) => fs.readlinkSync(link)))
}


test('closing a window removes its links and leaves those of the others running beside it', async () => {
  const home = await makeHome()
  first = await startApp({ name: 'links-first', home })
  second = await startApp({ name: 'links-second', home })
  host = startHost(home)

  const firstPairs = [await first.invoke('vsp_create_pair', pty()), await first.invoke('vsp_create_pair', pty('bench'))]
  assert.deepEqual(firstPairs.map((pair) => pair.id), ['pty-vsp0', 'pty-bench'])
  // Automatic names go past the ones another program holds.
  const secondPair = await second.invoke('vsp_create_pair', pty())
  assert.equal(secondPair.id, 'pty-vsp1')
  const hostPair = (await host.ask('vsp_create_pair', pty())).ok
  assert.equal(hostPair.id, 'pty-vsp2')

  // A name the first window holds is refused, naming the window's process.
  const refusal = `解析失败: 端口对名称已被另一个进程使用: bench (pid ${first.pid()} movri-vsp)`
  await assert.rejects(second.invoke('vsp_create_pair', pty('bench')), (error) => {
    assert.ok(error instanceof PageError, String(error))
    assert.equal(error.message, refusal)
    return true
  })
  assert.deepEqual(await host.ask('vsp_create_pair', pty('bench')), { id: 2, error: refusal })
  for (const pair of [...firstPairs, secondPair, hostPair]) await expectCarries(pair)

  const others = [secondPair, hostPair]
  const othersTargets = targets(others)
  assert.deepEqual(entries(home), [
    'bench-a', 'bench-b', 'vsp0-a', 'vsp0-b', 'vsp1-a', 'vsp1-b', 'vsp2-a', 'vsp2-b',
  ])

  // A serial program has one of the window's links open while it closes.
  const inUse = await openSerial(firstPairs[0].port_a)
  try {
    assert.equal(await first.closeFromPage(), 0)
  } finally {
    await inUse.close()
  }
  assert.deepEqual(entries(home), ['vsp1-a', 'vsp1-b', 'vsp2-a', 'vsp2-b'])
  assert.deepEqual(targets(others), othersTargets)
  for (const pair of others) await expectCarries(pair)
  assert.deepEqual((await second.invoke('vsp_list_pairs')).map((pair) => pair.id), ['pty-vsp1'])

  // The window's names are free again.
  assert.equal((await second.invoke('vsp_create_pair', pty('bench'))).id, 'pty-bench')

  // The others end too: not a link nor a lock file is left.
  assert.equal(await second.closeFromPage(), 0)
  assert.equal(await host.end(), 0)
  assert.deepEqual(entries(home), [])
  assert.deepEqual(entries(home, { locks: true }), [])
})
