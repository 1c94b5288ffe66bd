// A remote port in the real window: a pair made through the new-pair dialog
// against ser2net on loopback (serving a pseudo-terminal the test owns)
// shows connected; with ser2net killed it shows reconnecting with the reason
// and the next try, and connected again once ser2net is back. The address is
// checked as it is typed, and a server that is not there is reported in the
// dialog in the core's words. The line settings card shows what the program
// on the link set beside what ser2net confirmed.
import assert from 'node:assert/strict'
import fsp from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { freePort, startApp, waitFor } from './harness.mjs'
import { click, retype, shown, textOf, typeInto } from './page.mjs'
import { openDevice, startSer2net } from './ser2net.mjs'
import { openSerial } from './serial-program.mjs'

const ID = 'rfc2217-lab'

let app
let folder
let device
let server
let port

before(async () => {
  folder = await fsp.mkdtemp(path.join(os.tmpdir(), 'movri-vsp-ser2net-'))
  device = await openDevice()
  port = await freePort()
  server = await startSer2net({ port, device: device.path, folder })
  app = await startApp({ name: 'remote-port' })
  await waitFor(() => shown(app, '[data-statusbar]'), { what: 'the interface to start' })
})
after(async () => {
  await app?.quit()
  await server?.stop()
  await device?.close()
  if (folder) await fsp.rm(folder, { recursive: true, force: true })
})

async function openRemoteDialog() {
  await click(app, '[data-new-pair]')
  await waitFor(() => shown(app, '[data-provider="rfc2217"]'), { what: 'the remote provider card' })
  await click(app, '[data-provider="rfc2217"]')
  await waitFor(() => shown(app, '[data-remote-address]'), { what: 'the address field' })
}

// Whether a text of the dialog runs out of its box.
function dialogOverflows() {
  return app.page(() => {
    const panel = document.querySelector('[data-dialog]')
    return [panel, ...panel.querySelectorAll('p, label, [data-dialog-error]')]
      .filter((box) => box.scrollWidth > box.clientWidth + 1)
      .map((box) => box.outerHTML.slice(0, 80))
  })
}

test('the address is checked as it is typed', async () => {
  await openRemoteDialog()
  for (const [typed, problem] of [
    ['127.0.0.1:2000', '地址须以 rfc2217:// 或 tcp:// 开头'],
    ['tcp://::1:2000', 'IPv6 地址须放在方括号中，如 tcp://[::1]:2000'],
    ['rfc2217://127.0.0.1:70000', '端口 70000 无效：须为 1 到 65535 的整数'],
  ]) {
    await retype(app, '[data-remote-address]', typed)
    await waitFor(async () => (await textOf(app, '[data-address-problem]')) === problem, { what: `"${problem}"` })
    assert.equal(await app.page(() => document.querySelector('[data-create]').disabled), true)
  }
  assert.deepEqual(await dialogOverflows(), [])
  await app.screenshot('remote-address-problem')
})

test('a server that is not there is reported in the dialog, which keeps the input', async () => {
  const closed = await freePort()
  await retype(app, '[data-remote-address]', `rfc2217://127.0.0.1:${closed}`)
  await waitFor(async () => !(await shown(app, '[data-address-problem]')), { what: 'the address to pass' })
  await click(app, '[data-create]')
  await waitFor(() => shown(app, '[data-dialog-error]'), { timeout: 15_000, what: 'the refusal in the dialog' })
  // The dialog shows the core's own words, as the core gives them to anyone.
  const command = { provider: 'rfc2217', name: null, port_a: null, port_b: `rfc2217://127.0.0.1:${closed}` }
  const refusal = await app.invoke('vsp_create_pair', { command }).then(
    () => assert.fail('the core made a pair with nothing to connect to'),
    (failure) => failure.message,
  )
  assert.equal(await app.page(() => document.querySelector('[data-dialog-error]').textContent), refusal)
  assert.equal(await app.page(() => document.querySelector('[data-remote-address]').value), `rfc2217://127.0.0.1:${closed}`)
  assert.deepEqual(await dialogOverflows(), [])
  await app.screenshot('remote-unreachable')
  assert.deepEqual(
    (await app.invoke('vsp_list_pairs')).map((pair) => pair.id),
    [],
    'nothing is left behind',
  )
  await click(app, '[data-cancel]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
})

function remoteShown() {
  return app.page((id) => {
    const text = (element) => element?.textContent.replace(/\s+/g, ' ').trim() ?? null
    return {
      card: text(document.querySelector(`[data-pair-id="${id}"] [data-card-remote]`)),
      state: text(document.querySelector('[data-remote-state]')),
      detail: text(document.querySelector('[data-remote-detail]')),
    }
  }, ID)
}

test('made through the dialog against ser2net: connected, reconnecting while ser2net is gone, connected again', async () => {
  await openRemoteDialog()
  await typeInto(app, '[data-pair-name]', 'lab')
  await retype(app, '[data-remote-address]', `rfc2217://127.0.0.1:${port}`)
  await click(app, '[data-create]')
  await waitFor(() => shown(app, `[data-detail="${ID}"]`), { timeout: 15_000, what: 'the remote pair in the details' })
  await waitFor(async () => {
    const now = await remoteShown()
    return now.card === '已连接' && now.state === '已连接'
  }, { what: 'connected on the card and in the details' })
  assert.equal(await textOf(app, '[data-remote-address-shown]'), `rfc2217://127.0.0.1:${port}`)
  await app.screenshot('remote-connected')

  await server.stop()
  let seen
  await waitFor(async () => {
    seen = await remoteShown()
    return seen.card === '重连中' && /^重连中 · (\d+ 秒后重试|正在重试…)$/.test(seen.state) && seen.detail
  }, { timeout: 15_000, what: 'reconnecting with the reason and the next try' }).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(seen)}`)
  })
  // Without its server the pair is not "active", on its card or in its heading.
  const activeShown = await app.page(
    (id) => [document.querySelector(`[data-pair-id="${id}"]`), document.querySelector('.title-row')].map((box) => box.textContent.includes('活动')),
    ID,
  )
  assert.deepEqual(activeShown, [false, false])
  assert.equal(await textOf(app, '[data-detail-reconnecting]'), '重连中')
  await app.screenshot('remote-reconnecting')

  // The other language and theme, with the longest texts on screen.
  await click(app, '[data-locale-toggle]')
  await click(app, '[data-theme-toggle]')
  await waitFor(async () => (await remoteShown()).card === 'reconnecting', { what: 'the English state' })
  // The core gives the reason in Chinese, the same for everyone; the English
  // interface shows it in English.
  const reasons = {
    服务器拒绝了连接: 'The server refused the connection',
    服务器关闭了连接: 'The server closed the connection',
    服务器断开了连接: 'The server broke off the connection',
  }
  let pairing
  await waitFor(async () => {
    const [state] = await app.invoke('vsp_remote_state')
    pairing = { core: state.detail, shown: (await remoteShown()).detail }
    return reasons[pairing.core] !== undefined && pairing.shown === reasons[pairing.core]
  }, { what: 'the reason in English' }).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(pairing)}`)
  })
  const overflow = await app.page((id) => {
    const boxes = [
      document.querySelector(`[data-pair-id="${id}"]`),
      ...document.querySelectorAll('[data-remote-card], [data-remote-card] *'),
    ]
    return boxes.filter((box) => box.scrollWidth > box.clientWidth + 1).map((box) => box.outerHTML.slice(0, 80))
  }, ID)
  assert.deepEqual(overflow, [])
  await app.screenshot('remote-reconnecting-en-light')

  // Once the next try is far off, ser2net comes back and "retry now"
  // connects well before that try was due.
  let due = 0
  await waitFor(
    async () => {
      const [state] = await app.invoke('vsp_remote_state')
      due = Date.now() + (state.retry_in_ms ?? 0)
      return state.retry_in_ms >= 8000
    },
    { timeout: 40_000, what: 'a next try 8 s or more away' },
  )
  server = await startSer2net({ port, device: device.path, folder })
  await click(app, '[data-remote-retry-now]')
  await waitFor(async () => (await remoteShown()).state === 'connected', { timeout: 5000, what: 'connected after retry now' })
  assert.ok(Date.now() < due - 1000, 'connected by retry now, not by the scheduled try')
  assert.equal(await shown(app, '[data-remote-retry-now]'), false)
})

test('in English and the light theme a long wrong address is explained inside the dialog', async () => {
  await openRemoteDialog()
  const host = `device-${'x'.repeat(80)}!serial`
  await retype(app, '[data-remote-address]', `tcp://${host}:4001`)
  await waitFor(
    async () => (await textOf(app, '[data-address-problem]')) === `The host name ${host} has characters that are not allowed`,
    { what: 'the English explanation' },
  )
  assert.deepEqual(await dialogOverflows(), [])
  await app.screenshot('remote-address-problem-en-light')

  // Refused by the core: its Chinese words, in English, the address as it came.
  const closed = await freePort()
  await retype(app, '[data-remote-address]', `tcp://127.0.0.1:${closed}`)
  await waitFor(async () => !(await shown(app, '[data-address-problem]')), { what: 'the address to pass' })
  await click(app, '[data-create]')
  await waitFor(() => shown(app, '[data-dialog-error]'), { timeout: 15_000, what: 'the refusal in the dialog' })
  assert.equal(
    await textOf(app, '[data-dialog-error]'),
    `I/O error: Cannot connect to tcp://127.0.0.1:${closed}: The server refused the connection`,
  )
  await app.screenshot('remote-unreachable-en-light')
  await click(app, '[data-cancel]')
  await waitFor(async () => !(await shown(app, '[data-new-pair-dialog]')), { what: 'the dialog to close' })
})

function lineShown() {
  return app.page(() => {
    const text = (element) => element?.textContent.replace(/\s+/g, ' ').trim() ?? null
    const card = document.querySelector('[data-line-card]')
    return {
      columns: [...(card?.querySelectorAll('[data-column]') ?? [])].map(text),
      baud: [...(card?.querySelectorAll('[data-line-row="baud"] [data-side]') ?? [])].map(text),
      waiting: card?.querySelector('[data-line-waiting]') !== null,
      overflow: [card, ...(card?.querySelectorAll('*') ?? [])]
        .filter((box) => box && box.scrollWidth > box.clientWidth + 1)
        .map((box) => box.outerHTML.slice(0, 80)),
    }
  })
}

test('the line settings card shows the local program beside the rate ser2net confirmed', async () => {
  await click(app, `[data-pair-id="${ID}"]`)
  await waitFor(() => shown(app, `[data-detail="${ID}"] [data-line-card]`), { what: 'the line settings card' })
  const [pair] = (await app.invoke('vsp_list_pairs')).filter((candidate) => candidate.id === ID)
  let seen
  // Nothing has been asked of the server yet: nothing confirmed.
  seen = await lineShown()
  assert.deepEqual(seen.columns, ['Local program', 'Server confirmed'])
  assert.equal(seen.baud[1], 'waiting for the server')
  assert.equal(seen.waiting, true)
  assert.deepEqual(seen.overflow, [])
  await app.screenshot('remote-line-settings-waiting-en-light')

  const program = await openSerial(pair.port_a, { baudrate: 115200 })
  try {
    await waitFor(async () => {
      seen = await lineShown()
      return seen.baud[0] === '115200' && seen.baud[1] === '115200' && !seen.waiting
    }, { what: "ser2net's confirmed 115200 on the card" }).catch((error) => {
      throw new Error(`${error.message}; last seen ${JSON.stringify(seen)}`)
    })
    const [state] = (await app.invoke('vsp_serial_state')).filter((candidate) => candidate.id === ID)
    assert.equal(state.b.baud_out, 115200)
    assert.deepEqual([state.mismatch, state.remote, state.refused], [[], true, []])
    assert.deepEqual(seen.overflow, [])
    await app.screenshot('remote-line-settings-en-light')

    await click(app, '[data-locale-toggle]')
    await click(app, '[data-theme-toggle]')
    await waitFor(async () => (await lineShown()).columns[0] === '本地程序', { what: 'the Chinese columns' })
    seen = await lineShown()
    assert.deepEqual(seen.columns, ['本地程序', '服务器确认'])
    assert.deepEqual(seen.overflow, [])
    await app.screenshot('remote-line-settings-zh-dark')
  } finally {
    await program.close()
  }
})
