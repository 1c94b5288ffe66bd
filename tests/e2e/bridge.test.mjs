// window.__MOVRI_VSP__ as the page sees it: its shape, the fifteen commands,
// the shell's own operations and what is refused, requests in flight, and
// the page's own origin, the only one the view shows.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { PageError, startApp } from './harness.mjs'

let app
before(async () => {
  app = await startApp({ name: 'bridge' })
})
after(async () => {
  await app?.quit()
})

// The page's rejection text for a command, or a failure if it succeeded.
async function rejection(command, args) {
  try {
    const value = await app.invoke(command, args)
    assert.fail(`${command} answered ${JSON.stringify(value)} instead of failing`)
  } catch (error) {
    if (!(error instanceof PageError)) throw error
    return error.message
  }
}

test('the bridge is one frozen global with four functions', async () => {
  const shape = await app.page(() => {
    const bridge = window.__MOVRI_VSP__
    const kinds = Object.keys(bridge).map((key) => `${key}:${typeof bridge[key]}`)
    window.__MOVRI_VSP__ = null
    bridge.invoke = null
    return {
      kinds,
      frozen: Object.isFrozen(bridge),
      stillThere: window.__MOVRI_VSP__ === bridge && typeof bridge.invoke === 'function',
      globals: Object.keys(window).filter((key) => key.toLowerCase().includes('movri')),
    }
  })
  assert.deepEqual(shape, {
    kinds: ['invoke:function', 'listen:function', 'version:function', 'close:function'],
    frozen: true,
    stillThere: true,
    globals: ['__MOVRI_VSP__'],
  })
})

test('version answers "0.1.9"', async () => {
  assert.equal(await app.page(() => window.__MOVRI_VSP__.version()), '0.1.9')
})

test('all fifteen commands are reachable', async () => {
  const providers = await app.invoke('vsp_status', {})
  assert.deepEqual(
    providers.map(({ kind, available }) => ({ kind, available })),
    [{ kind: 'pty', available: true }, { kind: 'rfc2217', available: true }, { kind: 'device', available: true }],
  )
  const answers = [
    ['vsp_list_pairs', {}, []],
    ['vsp_driver_health', {}, { secure_boot: null, com0com_devices: 0, worst_problem: null, signature_blocked: false }],
    ['update_platform', {}, 'linux'],
    ['vsp_remote_state', {}, []],
  ]
  for (const [command, args, expected] of answers) assert.deepEqual(await app.invoke(command, args), expected, command)

  assert.equal(await rejection('vsp_install_driver', {}), 'com0com 仅支持 Windows 平台')
  assert.match(await rejection('vsp_fix_driver', {}), /^provider 不可用: /)

  // The rest need arguments: without them each answers its own argument
  // error, which proves it was reached and ran nothing.
  const needArguments = [
    ['vsp_create_pair', 'command'],
    ['vsp_remove_pair', 'id'],
    ['vsp_get_params', 'id'],
    ['vsp_apply_params', 'id'],
    ['update_check', 'product'],
    ['update_download', 'url'],
    ['update_apply', 'newPath'],
    ['update_reveal', 'path'],
    ['update_open', 'url'],
  ]
  for (const [command, key] of needArguments) {
    const text = await rejection(command, {})
    assert.ok(text.includes(command) && text.includes(`'${key}'`), `${command}: ${text}`)
  }
})

test('an unknown command and a bad argument are rejected with texts naming them', async () => {
  assert.equal(await rejection('vsp_nope', {}), 'command vsp_nope not found')
  assert.equal(await rejection('VSP_STATUS', {}), 'command VSP_STATUS not found')
  for (const args of [{}, { id: 5 }, { id: null }]) {
    const text = await rejection('vsp_remove_pair', args)
    assert.match(text, /'id'/, JSON.stringify(args))
    assert.match(text, /vsp_remove_pair/, JSON.stringify(args))
  }
  assert.match(await rejection('vsp_remove_pair', ['pty-vsp0']), /arguments of command vsp_remove_pair must be an object/)
})

test('requests in flight each get their own answer', async () => {
  const answers = await app.page(() => {
    const bridge = window.__MOVRI_VSP__
    const calls = []
    for (let i = 0; i < 12; i++) {
      const call =
        i % 3 === 0
          ? bridge.invoke('update_platform')
          : i % 3 === 1
            ? bridge.invoke('vsp_list_pairs')
            : bridge.invoke('vsp_remove_pair', { id: `pty-missing${i}` })
      calls.push(call.then((value) => JSON.stringify(value), (error) => `error: ${error}`))
    }
    return Promise.all(calls)
  })
  answers.forEach((answer, i) => {
    const expected = i % 3 === 0 ? '"linux"' : i % 3 === 1 ? '[]' : `error: 端口对不存在: pty-missing${i}`
    assert.equal(answer, expected, `request ${i}`)
  })
})

test('shell operations outside the permitted four are refused', async () => {
  const answers = await app.page(async () => {
    const handler = window.webkit.messageHandlers.movriVsp
    const ask = (message) => handler.postMessage(message)
    return [
      await ask({ op: 'window_set_size', width: 800, height: 600 }),
      await ask({ op: 'app_hide' }),
      await ask({ op: 'version' }),
    ]
  })
  assert.deepEqual(answers[0], {
    ok: false,
    error: 'the shell operation "window_set_size" is not permitted for this page (permitted: version, listen, unlisten, close)',
  })
  assert.equal(answers[1].ok, false)
  assert.deepEqual(answers[2], { ok: true, value: '0.1.9' })
})

test('events cannot be forged by the page', async () => {
  const outcome = await app.page(async () => {
    const seen = []
    const unlisten = await window.__MOVRI_VSP__.listen('test:forged', (e) => seen.push(e))
    const key = Object.getOwnPropertyNames(window).find((name) => name.startsWith('__movri_vsp_event_'))
    let overwritten = false
    try {
      window[key] = () => {}
      overwritten = window[key].toString() === '() => {}'
    } catch {}
    window[key]('not the token', 'test:forged', { forged: true })
    window[key](undefined, 'test:forged', { forged: true })
    unlisten()
    return { found: typeof window[key], overwritten, seen: seen.length }
  })
  assert.deepEqual(outcome, { found: 'function', overwritten: false, seen: 0 })
})

test('the interface files are served with their types, and 404 for anything else', async () => {
  const responses = await app.page(async () => {
    const scripts = [...document.querySelectorAll('script[src]')].map((s) => new URL(s.src).pathname)
    const paths = ['/', '/index.html', ...scripts, '/nope.txt', '/assets/missing.js']
    const out = []
    for (const p of paths) {
      const response = await fetch(p)
      out.push([p, response.status, response.headers.get('content-type'), (await response.text()).length > 0])
    }
    return out
  })
  const byPath = Object.fromEntries(responses.map(([p, ...rest]) => [p, rest]))
  assert.deepEqual(byPath['/'], [200, 'text/html', true])
  assert.deepEqual(byPath['/index.html'], [200, 'text/html', true])
  const scripts = responses.filter(([p]) => p.endsWith('.js') && p !== '/assets/missing.js')
  assert.ok(scripts.length > 0)
  for (const [p, status, type] of scripts) assert.deepEqual([status, type], [200, 'text/javascript'], p)
  assert.equal(byPath['/nope.txt'][0], 404)
  assert.equal(byPath['/assets/missing.js'][0], 404)
})

test('the view stays on the application page', async () => {
  await app.page(() => {
    const frame = document.createElement('iframe')
    frame.id = 'foreign'
    frame.src = 'data:text/html,<p>foreign</p>'
    document.body.append(frame)
    window.__opened = window.open('https://example.com/', '_blank')
    setTimeout(() => {
      location.href = 'https://example.com/'
    }, 0)
  })
  await sleep(1500)
  const state = await app.page(() => {
    const frame = document.getElementById('foreign')
    let frameLocation
    try {
      frameLocation = frame.contentWindow.location.href
    } catch (error) {
      frameLocation = `not readable: ${error.message}`
    }
    return { href: location.href, frameLocation, opened: window.__opened }
  })
  assert.deepEqual(state, { href: 'movri-vsp://app/index.html', frameLocation: 'about:blank', opened: null })
  assert.equal(await app.page(() => window.__MOVRI_VSP__.version()), '0.1.9')
})
