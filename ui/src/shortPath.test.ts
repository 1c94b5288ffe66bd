import { describe, expect, it } from 'vitest'
import { shortenPath, shortenPaths } from './shortPath'

// Fits by character count, as a monospace font would.
const within = (room: number) => (text: string) => [...text].length <= room

describe('shortenPath', () => {
  const path = '/tmp/it/c/home/h1/.movri/vsp/alpha-a'
  it.each([
    [100, path],
    [path.length, path],
    [path.length - 1, '…/it/c/home/h1/.movri/vsp/alpha-a'],
    [30, '…/c/home/h1/.movri/vsp/alpha-a'],
    [29, '…/home/h1/.movri/vsp/alpha-a'],
    [20, '…/.movri/vsp/alpha-a'],
    [19, '…/vsp/alpha-a'],
    [13, '…/vsp/alpha-a'],
    [12, '…/alpha-a'],
    [9, '…/alpha-a'],
    [3, '…/alpha-a'],
  ])('in %i characters: %s', (room, expected) => {
    expect(shortenPath(path, within(room))).toBe(expected)
  })

  it.each([
    ['COM7', 2, 'COM7'],
    ['alpha-a', 3, 'alpha-a'],
    ['/alpha-a', 3, '…/alpha-a'],
    ['rfc2217://10.0.0.7:4001', 12, 'rfc2217://10.0.0.7:4001'],
    ['/a//b', 3, '…/b'],
    ['/home/h1/.movri/vsp/名字-a', 10, '…/vsp/名字-a'],
  ])('%s in %i characters: %s', (given, room, expected) => {
    expect(shortenPath(given, within(room))).toBe(expected)
  })
})

describe('shortenPaths', () => {
  const a = '/home/h1/.movri/vsp/alpha-a'
  const b = '/home/h1/.movri/vsp/alpha-b'
  const long = '/home/h1/.movri/vsp/a-much-longer-name-b'
  const count = (text: string) => [...text].length
  it.each([
    [[a, b], 100, [a, b]],
    [[a, b], 27 * 2 + 3, [a, b]],
    [[a, b], 27 * 2 + 2, ['…/h1/.movri/vsp/alpha-a', '…/h1/.movri/vsp/alpha-b']],
    [[a, b], 31, ['…/vsp/alpha-a', '…/vsp/alpha-b']],
    [[a, b], 23, ['…/alpha-a', '…/alpha-b']],
    [[a, b], 10, ['…/alpha-a', '…/alpha-b']],
    // The longer path has the larger share.
    [[a, long], 52, ['…/vsp/alpha-a', '…/vsp/a-much-longer-name-b']],
    [[a, long], 40, ['…/vsp/alpha-a', '…/a-much-longer-name-b']],
    [[a], 20, ['…/.movri/vsp/alpha-a']],
  ])('%o in %i characters: %o', (paths, room, expected) => {
    expect(shortenPaths(paths, ' ↔ ', room, count)).toEqual(expected)
  })
})
