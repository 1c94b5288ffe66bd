import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { PairRecord, ServedRecord } from '../records'
import { eachTestCore, startStore, statsTick } from '../testing/eachTestCore'
import { devicePair, ptyPair, type FakeCore } from '../testing/fakeBridge'
import { useAppErrorStore } from './appError'
import { useServedStore } from './served'

function served(fields: Partial<ServedRecord> = {}): ServedRecord {
  return {
    id: 'pty-lab',
    side: 'a',
    path: '/home/u/.movri/vsp/lab-a',
    address: '127.0.0.1:40123',
    mode: 'rfc2217',
    clients: 0,
    refused: 0,
    dropped: 0,
    ...fields,
  }
}

let core: FakeCore
let listed: ServedRecord[]

eachTestCore([devicePair('gps', '/dev/ttyUSB0')], (fresh) => {
  core = fresh
  listed = []
  core.answers.vsp_served = () => listed
})
const start = () => startStore(useServedStore)
const tick = (pairs: PairRecord[]) => statsTick(core, pairs)

describe('served sides', () => {
  it('are read on each statistics tick while a PTY pair is listed, and never otherwise', async () => {
    const store = await start()
    expect(core.callsOf('vsp_served')).toEqual([])

    listed = [served({ clients: 1 })]
    await tick([ptyPair('lab')])
    expect(core.callsOf('vsp_served')).toEqual([{}])
    expect(store.servedOf('pty-lab')).toEqual([served({ clients: 1 })])

    listed = [served({ clients: 2, dropped: 1 })]
    await tick([ptyPair('lab')])
    expect(core.callsOf('vsp_served')).toHaveLength(2)
    expect(store.servedOf('pty-lab')[0]).toMatchObject({ clients: 2, dropped: 1 })

    await tick([devicePair('gps', '/dev/ttyUSB0')])
    expect(core.callsOf('vsp_served')).toHaveLength(2)
    expect(store.servedOf('pty-lab')).toEqual([])
  })

  it('serves a side with what was chosen, the address only when one is given, and shows it at once', async () => {
    const store = await start()
    await tick([ptyPair('lab')])
    core.answers.vsp_serve = ({ side, mode }) => served({ side: side as 'a' | 'b', mode: mode as 'raw', address: '127.0.0.1:7000' })

    expect(await store.serve('pty-lab', 'b', 'raw', '  127.0.0.1:7000 ')).toBe(true)
    expect(await store.serve('pty-lab', 'a', 'rfc2217', '   ')).toBe(true)
    expect(core.callsOf('vsp_serve')).toEqual([
      { id: 'pty-lab', side: 'b', mode: 'raw', listen: '127.0.0.1:7000' },
      { id: 'pty-lab', side: 'a', mode: 'rfc2217' },
    ])
    expect(store.servedOf('pty-lab').map((record) => [record.side, record.mode])).toEqual([
      ['b', 'raw'],
      ['a', 'rfc2217'],
    ])

    core.answers.vsp_unserve = () => null
    expect(await store.unserve('pty-lab', 'b')).toBe(true)
    expect(core.callsOf('vsp_unserve')).toEqual([{ id: 'pty-lab', side: 'b' }])
    expect(store.servedOf('pty-lab').map((record) => record.side)).toEqual(['a'])
  })

  it('keeps a side just served when a read asked before it lands after it', async () => {
    const store = await start()
    let answerRead: (list: ServedRecord[]) => void = () => {}
    core.answers.vsp_served = () => new Promise((resolve) => (answerRead = resolve))
    core.emit('vsp:stats', [ptyPair('lab')])
    core.answers.vsp_serve = () => served()
    await store.serve('pty-lab', 'a', 'rfc2217', '')
    answerRead([])
    await flushPromises()
    expect(store.servedOf('pty-lab')).toEqual([served()])
  })

  it('shows the core\'s refusal as the window shows failures, and keeps what it had', async () => {
    const store = await start()
    listed = [served()]
    await tick([ptyPair('lab')])
    core.answers.vsp_serve = () => {
      throw 'side a of pty-lab is served already, at 127.0.0.1:40123'
    }
    core.answers.vsp_unserve = () => {
      throw 'pty-lab is not served'
    }
    expect(await store.serve('pty-lab', 'a', 'rfc2217', '')).toBe(false)
    expect(useAppErrorStore().message).toBe('side a of pty-lab is served already, at 127.0.0.1:40123')
    expect(await store.unserve('pty-lab', 'b')).toBe(false)
    expect(useAppErrorStore().message).toBe('pty-lab is not served')
    expect(store.servedOf('pty-lab')).toEqual([served()])
  })
})
