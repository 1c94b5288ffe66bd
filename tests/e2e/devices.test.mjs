// A local serial device in the real window. The machine's serial ports come
// from a copy of /sys and /dev in a temporary folder (MOVRI_VSP_TEST_DEVICE_ROOT),
// whose FTDI adapter's node leads to a pseudo-terminal of socat's: the
// new-pair dialog offers "a device", says when there is no port, lists the
// ports once one is there, and is worked from the keyboard with its focus
// ring whole and its texts readable in both themes. A device pair made in
// the dialog shows its device in the details: present, gone once socat has
// ended, and reopened when socat is back at the same path.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import fsp from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { startApp, waitFor } from './harness.mjs'
import { assertReadable, assertRing, overflowing } from './layout.mjs'
import { KEY, click, press, setLook, shown, textOf, tabTo as tabToIn } from './page.mjs'

const BY_ID = 'usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0'

let app
let root
let socat

// Two linked pseudo-terminals: the device at root/device, its far end at root/far.
async function startSocat() {
  const links = ['device', 'far'].map((name) => path.join(root, name))
  const child = spawn('socat', links.map((link) => `pty,raw,echo=0,link=${link}`), { stdio: 'ignore' })
  await waitFor(() => links.every((link) => fs.existsSync(link)), { what: 'socat to make its pseudo-terminals' })
  return {
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return
      const ended = new Promise((resolve) => child.once('exit', resolve))
      child.kill('SIGTERM')
      await ended
    },
  }
}

// The way up from where a link lies to the top folder, as sysfs writes its links.
const up = (at, top) => path.relative(path.dirname(at), top).split(path.sep).filter((part) => part && part !== '.').map(() => '../').join('')

async function file(at, text) {
  await fsp.mkdir(path.dirname(path.join(root, at)), { recursive: true })
  await fsp.writeFile(path.join(root, at), text)
}

async function link(at, target) {
  await fsp.mkdir(path.dirname(path.join(root, at)), { recursive: true })
  await fsp.symlink(target, path.join(root, at))
}

// A tty under its device folder, with its class entry and its node in dev/.
async function tty(device, name, node) {
  const folder = `sys/devices/${device}/tty/${name}`
  await file(`${folder}/dev`, '188:0\n')
  await file(`${folder}/uevent`, `MAJOR=188\nMINOR=0\nDEVNAME=${name}\n`)
  await link(`${folder}/subsystem`, `${up(folder, 'sys')}class/tty`)
  await link(`${folder}/device`, `../../../${path.basename(device)}`)
  await link(`sys/class/tty/${name}`, `${up(`sys/class/tty/${name}`, 'sys')}devices/${device}/tty/${name}`)
  if (node) await link(`dev/${name}`, node)
  else await file(`dev/${name}`, '')
}

async function driven(device, bus, driver) {
  const folder = `sys/devices/${device}`
  await link(`${folder}/subsystem`, `${up(folder, 'sys')}bus/${bus}`)
  await link(`${folder}/driver`, `${up(folder, 'sys')}bus/${bus}/drivers/${driver}`)
}

// An FTDI adapter whose node is socat's device, and a CDC ACM board.
async function plugIn() {
  const usb = 'pci0000:00/0000:00:14.0/usb1/1-2'
  for (const [name, text] of [
    ['idVendor', '0403'],
    ['idProduct', '6001'],
    ['manufacturer', 'FTDI'],
    ['product', 'FT232R USB UART'],
    ['serial', 'A50285BI'],
    ['1-2:1.0/bInterfaceNumber', '00'],
  ])
    await file(`sys/devices/${usb}/${name}`, `${text}\n`)
  await driven(`${usb}/1-2:1.0`, 'usb', 'ftdi_sio')
  await driven(`${usb}/1-2:1.0/ttyUSB0`, 'usb-serial', 'ftdi_sio')
  await tty(`${usb}/1-2:1.0/ttyUSB0`, 'ttyUSB0', path.join(root, 'device'))
  await link(`dev/serial/by-id/${BY_ID}`, '../../ttyUSB0')
  const board = 'pci0000:00/0000:00:14.0/usb1/1-3'
  await file(`sys/devices/${board}/idVendor`, '2341\n')
  await file(`sys/devices/${board}/idProduct`, '0043\n')
  await file(`sys/devices/${board}/product`, 'Uno\n')
  await file(`sys/devices/${board}/1-3:1.2/bInterfaceNumber`, '02\n')
  await driven(`${board}/1-3:1.2`, 'usb', 'cdc_acm')
  await tty(`${board}/1-3:1.2`, 'ttyACM0')
}

before(async () => {
  root = await fsp.mkdtemp(path.join(os.tmpdir(), 'movri-vsp-devices-'))
  await fsp.mkdir(path.join(root, 'sys'))
  await fsp.mkdir(path.join(root, 'dev'))
  socat = await startSocat()
  app = await startApp({ name: 'devices', env: { MOVRI_VSP_TEST_DEVICE_ROOT: root } })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  await app?.quit()
  await socat?.stop()
  if (root) await fsp.rm(root, { recursive: true, force: true })
})

async function openDialog() {
  await click(app, '[data-new-pair]')
  await waitFor(() => focusOn('[data-pair-name]'), { what: 'the dialog to take the focus' })
}

// Whether the focus is on what the selector matches.
const focusOn = (selector) => app.page((s) => document.activeElement?.matches(s) === true, selector)

// Tab until the wanted control has the focus, within the dialog.
const tabTo = (wanted, most) => tabToIn(app, wanted, most)

const pickedPorts = () => app.page(() => [...document.querySelectorAll('[role="option"][aria-selected="true"]')].map((o) => o.dataset.device))
const typedPath = () => app.page(() => document.querySelector('[data-device-path]').value)

test('the new-pair dialog offers a device: no port yet, then the ports, picked from the keyboard', async () => {
  await setLook(app, 'zh', 'dark')
  await openDialog()
  // The provider cards come before the name field.
  await press(app, [KEY.shift, KEY.tab])
  assert.ok(await focusOn('[data-provider="device"]'))
  await assertRing(app, 'the device card')
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-device-empty]'), { what: 'the empty list' })
  assert.equal(await app.page(() => document.querySelector('[data-provider="device"]').getAttribute('aria-pressed')), 'true')
  assert.equal(await textOf(app, '[data-device-empty]'), '未找到串口。插入设备后点“重新扫描”，或在下面输入路径')
  assert.equal(await app.page(() => document.querySelector('[data-create]').disabled), true, 'nothing to create with yet')
  assert.deepEqual(await overflowing(app, '[data-dialog]'), [])
  await assertReadable(app, 'the empty list, zh dark')
  await app.screenshot('device-dialog-empty-dark-zh')

  await plugIn()
  await tabTo('[data-device-rescan]')
  await assertRing(app, 'scan again')
  await press(app, KEY.enter)
  await waitFor(() => shown(app, '[data-device-list]'), { what: 'the ports' })
  assert.deepEqual(await app.page(() => [...document.querySelectorAll('[role="option"]')].map((o) => o.dataset.device)), ['ttyACM0', 'ttyUSB0'])
  await press(app, KEY.tab)
  assert.ok(await focusOn('[data-device="ttyACM0"]'), 'the list is one Tab stop, on its first port')
  await press(app, KEY.down)
  await waitFor(() => focusOn('[data-device="ttyUSB0"]'), { what: 'Down to move to the adapter' })
  assert.deepEqual(await pickedPorts(), ['ttyUSB0'])
  assert.equal(await typedPath(), path.join(root, 'dev/serial/by-id', BY_ID), 'the by-id name is what is sent')
  assert.equal(await app.page(() => document.querySelector('[data-create]').disabled), false)
  await assertRing(app, 'the picked port')
  assert.deepEqual(await overflowing(app, '[data-dialog]'), [])
  await assertReadable(app, 'the ports, zh dark')
  await app.screenshot('device-dialog-ports-dark-zh')
  await press(app, KEY.escape)
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })

  await setLook(app, 'en', 'light')
  await openDialog()
  await click(app, '[data-provider="device"]')
  await waitFor(() => shown(app, '[data-device-list]'), { what: 'the ports' })
  await tabTo('[data-device="ttyACM0"]')
  await press(app, ' ')
  await waitFor(async () => (await pickedPorts())[0] === 'ttyACM0', { what: 'Space to pick the board' })
  assert.equal(await typedPath(), path.join(root, 'dev/ttyACM0'), 'a port without a by-id name is sent by its node')
  await press(app, KEY.end)
  await waitFor(async () => (await pickedPorts())[0] === 'ttyUSB0', { what: 'End to pick the adapter' })
  await assertRing(app, 'the picked port, en light')
  assert.deepEqual(await overflowing(app, '[data-dialog]'), [])
  await assertReadable(app, 'the ports, en light')
  await app.screenshot('device-dialog-ports-light-en')
  await press(app, KEY.escape)
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
})

const deviceState = () => app.page(() => document.querySelector('[data-device-state]')?.dataset.deviceState ?? null)

test('a device pair made in the dialog shows its device: present, gone, reopened', async () => {
  await setLook(app, 'zh', 'dark')
  await openDialog()
  await click(app, '[data-provider="device"]')
  await waitFor(() => shown(app, '[data-device-list]'), { what: 'the ports' })
  await tabTo('[data-device="ttyACM0"]')
  await press(app, KEY.down)
  await waitFor(async () => (await pickedPorts())[0] === 'ttyUSB0', { what: 'the adapter picked' })
  await click(app, '[data-pair-name]')
  await press(app, ...'gps', KEY.enter)
  await waitFor(() => shown(app, '[data-detail="device-gps"]'), { what: 'the device pair in the details' })
  const byId = path.join(root, 'dev/serial/by-id', BY_ID)
  await waitFor(async () => (await deviceState()) === 'present', { what: 'the device present' })
  assert.equal(await textOf(app, '[data-device-shown]'), byId)
  assert.equal(await textOf(app, '[data-device-reopened]'), '0')
  assert.deepEqual(await overflowing(app, '[data-device-card]'), [])
  await assertReadable(app, 'a present device, zh dark')
  await app.screenshot('device-pair-present-dark-zh')

  await socat.stop()
  await waitFor(async () => (await deviceState()) === 'gone', { timeout: 15_000, what: 'the device gone' })
  assert.equal(await textOf(app, '[data-detail-device-gone]'), '已断开')
  assert.ok(await textOf(app, '[data-device-error]'), 'the reason is shown')
  for (const [locale, theme] of [
    ['zh', 'dark'],
    ['en', 'light'],
  ]) {
    await setLook(app, locale, theme)
    assert.deepEqual(await overflowing(app, '[data-device-card]'), [])
    await assertReadable(app, `a gone device, ${locale} ${theme}`)
    await app.screenshot(`device-pair-gone-${theme}-${locale}`)
  }

  socat = await startSocat()
  await waitFor(async () => (await deviceState()) === 'reopened', { timeout: 15_000, what: 'the device reopened' })
  assert.equal(await textOf(app, '[data-device-reopened]'), '1')
  await assertReadable(app, 'a reopened device, en light')
  await app.screenshot('device-pair-reopened-light-en')
})
