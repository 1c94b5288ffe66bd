// movri-vsp-ctl replay against a pair the window shows, through the user's
// service: the details gain a Replay card that follows the replay (the
// recording's file, a progress bar the keyboard reaches, its state), and
// when the program sends something else than the recording holds, the card
// shows where and what, recorded against received in hex and as text,
// wrapped inside the card. Focus rings whole, texts readable, nothing
// clipped, zh dark and en light, and in a narrow window.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, test } from 'node:test'
import { promisify } from 'node:util'
import { binary, makeHome, startApp, waitFor } from './harness.mjs'
import { assertReadable, assertRing } from './layout.mjs'
import { click, resizeWindow, setLook, shown, textOf, tabTo } from './page.mjs'
import { startScript } from './serial-program.mjs'

const programs = path.dirname(binary)
const ID = 'pty-meter'

const children = []
let app

after(async () => {
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL')
  await app?.quit()
})

function userEnv(home) {
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: home,
    XDG_RUNTIME_DIR: path.join(home, 'run'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
  }
}

async function startService(home) {
  fs.mkdirSync(path.join(home, 'run'), { recursive: true, mode: 0o700 })
  const service = spawn(path.join(programs, 'movri-vsp-headless'), ['--serve'], { env: userEnv(home), stdio: ['ignore', 'ignore', 'inherit'] })
  children.push(service)
  await waitFor(() => fs.existsSync(path.join(home, 'run', 'movri-vsp', 'control.sock')), { what: 'the service to listen' })
}

// Three exchanges; the program sends the second request otherwise, with
// more bytes than the card shows, so that its bytes must wrap.
const RECORDING = `# a meter read over a pair
0.000 A>B "PING\\r"
0.010 B>A "PONG\\r"
0.020 A>B "READ 1\\r"
0.030 B>A "VALUE 42\\r"
0.040 A>B "READ 2\\r"
0.050 B>A "VALUE 43\\r"
`

// The program at side A: the first exchange, then the changed request once told.
const PROGRAM = `
import serial, sys
port = serial.Serial(sys.argv[1], 9600, timeout=5)
port.write(b'PING\\r')
assert port.read(5) == b'PONG\\r'
print('answered', flush=True)
sys.stdin.readline()
port.write(b'READ ALL REGISTERS NOW\\r')
print('sent', flush=True)
sys.stdin.readline()
`

const startProgram = (link) => startScript(PROGRAM, [link], { who: 'the program', children })

function startReplay(home, file) {
  const child = spawn(path.join(programs, 'movri-vsp-ctl'), ['replay', 'meter', file, '--at-once'], { env: userEnv(home), stdio: ['ignore', 'pipe', 'pipe'] })
  children.push(child)
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const ended = new Promise((resolve) => child.once('exit', (status) => resolve({ status, stderr })))
  return { ended }
}

const progress = () => app.page(() => {
  const bar = document.querySelector('[data-replay-progress]')
  return bar && { now: bar.getAttribute('aria-valuenow'), text: bar.getAttribute('aria-valuetext') }
})

// Nothing in the card runs out of its box, the card lies whole in the cards'
// area once scrolled to, and every text reads AA.
async function assertLaidOut(what) {
  const out = await app.page(() => {
    const card = document.querySelector('[data-replay-card]')
    card.scrollIntoView({ block: 'nearest' })
    const overflowing = [card, ...card.querySelectorAll('*')]
      .filter((box) => box.scrollWidth > box.clientWidth + 1 || box.scrollHeight > box.clientHeight + 1)
      .filter((box) => !box.matches('[data-replay-progress]'))
      .map((box) => box.outerHTML.slice(0, 100))
    const box = card.getBoundingClientRect()
    const area = card.closest('[data-detail-overview]').getBoundingClientRect()
    const whole = box.left >= area.left && box.right <= area.right && box.top >= area.top && box.bottom <= area.bottom
    return { overflowing, whole }
  })
  assert.deepEqual(out.overflowing, [], `${what}: nothing runs out of its box`)
  assert.ok(out.whole, `${what}: the card lies whole in view`)
  await assertReadable(app, what)
}

test('a replay run by the tool shows its progress, then its first difference', async () => {
  const home = await makeHome()
  await startService(home)
  await promisify(execFile)(path.join(programs, 'movri-vsp-ctl'), ['create', 'meter'], { env: userEnv(home) })
  const recording = path.join(home, 'meter.twin')
  fs.writeFileSync(recording, RECORDING)
  app = await startApp({ name: 'replay', home })
  await waitFor(() => shown(app, `[data-pair-id="${ID}"]`), { what: 'the pair in the window' })
  await setLook(app, 'zh', 'dark')
  await click(app, `[data-pair-id="${ID}"]`)
  await waitFor(() => shown(app, `[data-detail="${ID}"]`), { what: 'the pair in the details' })
  assert.equal(await shown(app, '[data-replay-card]'), false, 'no card before a replay')

  const replay = startReplay(home, recording)
  await waitFor(() => shown(app, '[data-replay-card]'), { what: 'the replay card' })
  assert.equal(await textOf(app, '[data-replay-card] h3'), '回放')
  assert.equal(await textOf(app, '[data-replay-file]'), 'meter.twin')
  assert.equal(await textOf(app, '[data-replay-state]'), '回放中')
  assert.equal((await progress()).now, '0')

  const pair = (await app.invoke('vsp_list_pairs')).find((candidate) => candidate.id === ID)
  const program = startProgram(pair.port_a)
  await program.expect('answered')
  await waitFor(async () => (await progress())?.now === '33', { what: 'one answer of three in the bar' })
  assert.equal((await progress()).text, '已应答 1 / 3，已收到字节 5 / 19')
  await tabTo(app, '[data-replay-progress]')
  await assertRing(app, 'the progress bar, running')
  await assertLaidOut('running, zh dark')
  await app.screenshot('replay-running-dark-zh')

  program.say('')
  await program.expect('sent')
  const ended = await replay.ended
  assert.equal(ended.status, 1, ended.stderr)
  assert.match(ended.stderr, /byte offset 10 \(line 4 of the recording\)/)
  await waitFor(() => shown(app, '[data-replay-difference]'), { what: 'the difference in the card' })
  assert.equal(await textOf(app, '[data-replay-state]'), '出现差异')
  assert.equal(await textOf(app, '[data-replay-where]'), '程序发送的内容在字节偏移 10（录制文件第 4 行）处不同')
  const bytes = (row, part) => textOf(app, `[data-replay-bytes="${row}"] .${part}`)
  assert.equal(await bytes('recorded', 'hex'), '31 0d 52 45 41 44 20 32 0d')
  assert.equal(await bytes('recorded', 'text'), '"1\\rREAD 2\\r"')
  assert.equal(await bytes('received', 'hex'), '41 4c 4c 20 52 45 47 49 53 54 45 52 53 20 4e 4f')
  assert.equal(await bytes('received', 'text'), '"ALL REGISTERS NO"')
  await tabTo(app, '[data-replay-difference]')
  await assertRing(app, 'the difference')
  await assertLaidOut('differed, zh dark')
  await app.screenshot('replay-differed-dark-zh')

  await setLook(app, 'en', 'light')
  assert.equal(await textOf(app, '[data-replay-state]'), 'Differed')
  assert.equal(await textOf(app, '[data-replay-where]'), 'The program sent something else at byte offset 10 (line 4 of the recording)')
  await tabTo(app, '[data-replay-progress]')
  await assertRing(app, 'the progress bar, differed')
  await tabTo(app, '[data-replay-difference]')
  await assertRing(app, 'the difference, en light')
  await assertLaidOut('differed, en light')
  await app.screenshot('replay-differed-light-en')

  // In the narrowest window the details take, the bytes wrap inside the card.
  await resizeWindow(app, 1024, 700)
  await assertLaidOut('differed, en light, 1024 wide')
  await app.screenshot('replay-differed-light-en-1024')
  program.say('')
})
