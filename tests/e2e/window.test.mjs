// The window itself: its size at start, its minimum size, its title, and
// that the page cannot change its size.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { after, before, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { startApp, waitFor } from './harness.mjs'

let app
before(async () => {
  app = await startApp({ name: 'window' })
})
after(async () => {
  await app?.quit()
})

async function sizes() {
  const { width, height } = await app.client.getWindowRect()
  const [innerWidth, innerHeight] = await app.page(() => [window.innerWidth, window.innerHeight])
  return { width, height, innerWidth, innerHeight }
}

function size(width, height) {
  return { width, height, innerWidth: width, innerHeight: height }
}

// The application's top-level window as the X server lists it: its title,
// and its size in pixels.
function nativeWindow() {
  const tree = execFileSync('xwininfo', ['-root', '-tree', '-display', app.display], { encoding: 'utf8' })
  const line = tree.split('\n').find((l) => l.includes('("movri-vsp"') && !/\b10x10\+/.test(l))
  assert.ok(line, `no movri-vsp window in:\n${tree}`)
  const [, title, width, height] = line.match(/"([^"]*)": \("movri-vsp".*?\s(\d+)x(\d+)\+/)
  return { title, width: Number(width), height: Number(height) }
}

test('the window opens at 1280 x 800 with the title "Movri VSP"', async () => {
  assert.deepEqual(await sizes(), size(1280, 800))
  // The native title is the application's, whatever the page calls itself.
  await app.page(() => {
    document.title = 'another title'
  })
  await sleep(200)
  assert.deepEqual(nativeWindow(), { title: 'Movri VSP', width: 1280, height: 800 })
  await app.screenshot('window-at-start')
})

test('the window resizes but never below 960 x 600', async () => {
  await app.client.setWindowRect(null, null, 1100, 700)
  await waitFor(async () => (await sizes()).innerWidth === 1100, { what: 'the window to resize' })
  assert.deepEqual(await sizes(), size(1100, 700))

  for (const [width, height] of [
    [700, 400],
    [100, 900],
    [1200, 10],
  ]) {
    await app.client.setWindowRect(null, null, width, height)
    await sleep(300)
    const now = await sizes()
    assert.deepEqual(now, size(Math.max(width, 960), Math.max(height, 600)), `asked for ${width} x ${height}`)
  }
  const smallest = nativeWindow()
  assert.ok(smallest.width >= 960 && smallest.height >= 600, JSON.stringify(smallest))

  await app.client.setWindowRect(null, null, 1280, 800)
  await waitFor(async () => (await sizes()).innerWidth === 1280, { what: 'the window to resize back' })
})

test('the page cannot change the window size', async () => {
  const before = await sizes()
  const { x, y } = await app.client.getWindowRect()
  const answer = await app.page(() =>
    window.webkit.messageHandlers.movriVsp.postMessage({ op: 'window_set_size', width: 1000, height: 700 }),
  )
  assert.equal(answer.ok, false)
  assert.match(answer.error, /shell operation "window_set_size" is not permitted/)

  await app.page(() => {
    window.resizeTo(1000, 700)
    window.resizeBy(-200, -100)
    window.moveTo(300, 300)
  })
  await sleep(500)
  assert.deepEqual(await sizes(), before)
  const after = await app.client.getWindowRect()
  assert.deepEqual([after.x, after.y], [x, y])
})
