import { afterEach, describe, expect, it } from 'vitest'
import {
  CHECK_INTERVAL_MS,
  clockText,
  downloadPageUrl,
  fileNameOf,
  isCheckDue,
  lastCheckKey,
  progressPercent,
  readLastCheck,
} from './updateRelease'

afterEach(() => localStorage.clear())

describe('update panel rules', () => {
  it.each([
    [999, 1000, 99], [1000, 1000, 99], [1500, 1000, 99], [0, 1000, 0], [1, 3, 33], [2, 3, 66],
    [500, 0, 42], [7, -1, 42],
  ])('shows %i of %i bytes as %i %%', (downloaded, total, percent) => {
    expect(progressPercent(42, { downloaded, total })).toBe(percent)
  })

  it.each([
    ['https://dl.example/r/movri-vsp_0.2.0_amd64.deb', 'movri-vsp_0.2.0_amd64.deb'],
    ['https://dl.example/r/movri%20vsp%E7%89%88.deb', 'movri vsp版.deb'],
    ['https://dl.example/r/', ''],
    ['', ''],
  ])('names the file of %j %j', (url, name) => {
    expect(fileNameOf(url)).toBe(name)
  })

  it('refuses a broken percent escape', () => {
    expect(() => fileNameOf('https://dl.example/r/pkg%E7.deb')).toThrow(URIError)
  })

  it('writes the clock as HH:MM:SS in local time', () => {
    expect(clockText(new Date(2024, 0, 2, 3, 4, 5).getTime())).toBe('03:04:05')
    expect(clockText(new Date(2024, 0, 2, 23, 59, 0).getTime())).toBe('23:59:00')
  })

  it('repeats a check only when the last one is more than a day old', () => {
    const now = 1_700_000_000_000
    expect(isCheckDue(0, now)).toBe(true)
    expect(isCheckDue(now - CHECK_INTERVAL_MS - 1, now)).toBe(true)
    expect(isCheckDue(now - CHECK_INTERVAL_MS, now)).toBe(false)
    expect(isCheckDue(now - 1000, now)).toBe(false)
  })

  it.each([
    [null, 0], ['1700000000000', 1_700_000_000_000], ['', 0], ['soon', 0], ['-5', 0],
  ])('reads the stored last check %j as %i', (stored, time) => {
    expect(lastCheckKey('movri-vsp')).toBe('movri-update-movri-vsp-last-check')
    if (stored !== null) localStorage.setItem(lastCheckKey('movri-vsp'), stored)
    expect(readLastCheck('movri-vsp')).toBe(time)
  })

  it('puts the download page under /software/', () => {
    expect(downloadPageUrl('https://www.example.com', 'movri-vsp')).toBe('https://www.example.com/software/movri-vsp')
    expect(downloadPageUrl('https://www.example.com/', 'movri-vsp')).toBe('https://www.example.com/software/movri-vsp')
  })
})
