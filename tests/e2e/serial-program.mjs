// Real serial programs on a port, with pyserial (Debian's python3-serial).
// openSerial opens the port with the given settings and keeps it open; set()
// applies new settings as a program would (tcsetattr), close() ends it.
// streamSerial writes or reads at full speed until it is killed.
//
//   const port = await openSerial(link, { baudrate: 9600 })
//   await port.set({ baudrate: 115200, stopbits: 2, rtscts: true })
//   await port.close()
//   const writer = streamSerial(link, 'write')
//   writer.kill('SIGKILL')
import { spawn } from 'node:child_process'
import readline from 'node:readline'

// Debian's interpreter, which has the serial module whatever else is on PATH.
export const PYTHON = '/usr/bin/python3'

// One JSON object of pyserial settings a line on stdin; "ok" or the failure
// a line on stdout.
const PROGRAM = `
import json, sys, serial
port = serial.Serial(sys.argv[1], **json.loads(sys.argv[2]))
print('ok', flush=True)
for line in sys.stdin:
    try:
        port.apply_settings(json.loads(line))
        print('ok', flush=True)
    except Exception as failure:
        print('failed: %s' % failure, flush=True)
port.close()
`

export async function openSerial(path, settings = {}) {
  const child = spawn(PYTHON, ['-c', PROGRAM, path, JSON.stringify(settings)], { stdio: ['pipe', 'pipe', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]()
  const answer = async () => {
    const { value, done } = await lines.next()
    if (done || value !== 'ok') throw new Error(`pyserial on ${path}: ${done ? stderr.trim() : value}`)
  }
  await answer()
  return {
    async set(next) {
      child.stdin.write(`${JSON.stringify(next)}\n`)
      await answer()
    },
    async close() {
      if (child.exitCode !== null) return
      const ended = new Promise((resolve) => child.once('exit', resolve))
      child.stdin.end()
      await ended
    },
  }
}

// Writes at full speed (write) or 16 bytes every 10 ms (trickle), or reads
// and drops all that comes (read).
const STREAM = `
import serial, sys, time
port = serial.Serial(sys.argv[1], 4000000, timeout=0.2)
block = bytes(range(256)) * 64
if sys.argv[2] == 'write':
    while True: port.write(block)
elif sys.argv[2] == 'trickle':
    while True:
        port.write(block[:16])
        time.sleep(0.01)
else:
    while True: port.read(65536)
`

// mode: 'write', 'trickle' or 'read'; the child process runs until killed.
export function streamSerial(path, mode) {
  return spawn(PYTHON, ['-c', STREAM, path, mode], { stdio: 'ignore' })
}

// A test's own pyserial script, told what to do a line at a time on stdin
// and saying what it did a word a line on stdout. expect(word) waits for its
// next word (a failure names `who` and what it printed to stderr when it
// ended instead); say(line) tells it a line; end() closes its stdin and
// waits for it to exit. It joins `children`, for the test to kill at its end.
//
//   const peers = startScript(PEERS, [url, link], { who: 'pyserial', children })
//   await peers.expect('connected')
//   peers.say('')
export function startScript(script, args, { who, children }) {
  const child = spawn(PYTHON, ['-c', script, ...args], { stdio: ['pipe', 'pipe', 'pipe'] })
  children.push(child)
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]()
  return {
    async expect(word) {
      const { value, done } = await lines.next()
      if (done || value !== word) throw new Error(`${who}: expected ${word}, got ${done ? stderr.trim() : value}`)
    },
    say: (line) => child.stdin.write(`${line}\n`),
    async end() {
      const ended = new Promise((resolve) => child.once('exit', resolve))
      child.stdin.end()
      return ended
    },
  }
}
