// The page's local storage lives in a per-user folder and outlives the process.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { test } from 'node:test'
import { makeHome, startApp } from './harness.mjs'

const stored = {
  'movri-vsp-locale': 'en',
  'movri-vsp-theme': 'light',
  'vsp-notes': JSON.stringify({ 'pty-vsp0': '测试台 note' }),
}

test('local storage written by the page is still there after a restart', async () => {
  const home = await makeHome()
  const first = await startApp({ name: 'storage', home })
  try {
    await first.page((items) => {
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value)
    }, stored)
    // Quit straight after writing, as a user may.
    assert.equal(await first.closeFromPage(), 0)
  } finally {
    await first.quit()
  }
  assert.ok(fs.existsSync(path.join(home, '.local/share/com.movri.vsp')), 'no per-user data folder')

  const second = await startApp({ name: 'storage-again', home })
  try {
    const read = await second.page((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), Object.keys(stored))
    assert.deepEqual(read, stored)
  } finally {
    await second.quit()
  }
})
