// A serial device served over the network, as the tests need it on loopback:
// a pseudo-terminal the test owns stands for the device, and ser2net serves
// it with RFC 2217 on a local port.
//
//   const device = await openDevice()
//   const server = await startSer2net({ port, device: device.path, folder })
//   await server.stop(); await device.close()
import { spawn } from 'node:child_process'
import fsp from 'node:fs/promises'
import path from 'node:path'
import readline from 'node:readline'
import { canConnect, waitFor } from './harness.mjs'

const PYTHON = '/usr/bin/python3'

// Holds a pseudo-terminal open until its input ends; prints the device path.
const DEVICE = `
import os, pty, sys
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
sys.stdin.read()
`

export async function openDevice() {
  const child = spawn(PYTHON, ['-c', DEVICE], { stdio: ['pipe', 'pipe', 'inherit'] })
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]()
  const { value } = await lines.next()
  if (!value?.startsWith('/dev/')) throw new Error(`no pseudo-terminal for the device: ${value}`)
  return {
    path: value,
    async close() {
      if (child.exitCode !== null) return
      const ended = new Promise((resolve) => child.once('exit', resolve))
      child.stdin.end()
      await ended
    },
  }
}

// ser2net in the foreground with its own configuration in `folder`.
export async function startSer2net({ port, device, folder }) {
  const config = path.join(folder, `ser2net-${port}.yaml`)
  await fsp.writeFile(
    config,
    [
      'connection: &device',
      `  accepter: telnet(rfc2217),tcp,127.0.0.1,${port}`,
      `  connector: serialdev,${device},9600n81,local`,
      '',
    ].join('\n'),
  )
  const child = spawn('ser2net', ['-n', '-c', config, '-P', path.join(folder, `ser2net-${port}.pid`)], {
    stdio: ['ignore', 'ignore', 'ignore'],
  })
  await waitFor(() => canConnect(port), { what: `ser2net to listen on ${port}` })
  return {
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return
      const ended = new Promise((resolve) => child.once('exit', resolve))
      child.kill('SIGKILL')
      await ended
    },
  }
}
