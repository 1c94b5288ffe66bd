// A real serial program on a port: pyserial (Debian's python3-serial) opens
// the port with the given settings and keeps it open; set() applies new
// settings as a program would (tcsetattr), close() ends it.
//
//   const port = await openSerial(link, { baudrate: 9600 })
//   await port.set({ baudrate: 115200, stopbits: 2, rtscts: true })
//   await port.close()
import { spawn } from 'node:child_process'
import readline from 'node:readline'

// Debian's interpreter, which has the serial module whatever else is on PATH.
const PYTHON = '/usr/bin/python3'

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
