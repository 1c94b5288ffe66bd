import { describe, expect, it } from 'vitest'
import { PARAM_SCOPES } from './components/com0com/driverParams'
import { t, texts } from './texts'

const areas = new Set(['app', 'header', 'bar', 'sidebar', 'filter', 'pair', 'params', 'dlg', 'health', 'upd', 'mon', 'line', 'remote', 'modem', 'common', 'service', 'keep', 'list', 'detail', 'device', 'serve', 'faults', 'replay'])

// The interface's own code, where the keys are used.
const sources = import.meta.glob(['./**/*.ts', './**/*.vue', '!./**/*.test.ts', '!./texts.ts', '!./testing/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>

describe('t', () => {
  it.each([
    ['zh', 'header.pairs', { n: 3 }, '3 端口对'],
    ['en', 'header.pairs', { n: 3 }, '3 pairs'],
    ['en', 'header.pairs', undefined, '{n} pairs'],
    ['en', 'header.pairs', { m: 3 }, '{n} pairs'],
    ['en', 'header.toEn', undefined, '中文'],
    ['zh', 'header.toEn', undefined, 'English'],
    ['en', 'upd.downloading', { p: 42 }, 'Downloading 42%'],
    ['en', 'upd.found', { v: '$&-$1' }, 'New version $&-$1'],
    ['zh', 'no.such.key', { n: 1 }, 'no.such.key'],
    ['en', 'toString', undefined, 'toString'],
    ['zh', 'sidebar.empty', undefined, '暂无端口对，点击"新建端口对"创建'],
  ])('%s %s %o gives %s', (locale, key, values, expected) => {
    expect(t(locale, key, values)).toBe(expected)
  })

  it('fills only the first occurrence of a placeholder', () => {
    texts['test.twice'] = { zh: '{n}/{n}', en: '{n}/{n}' }
    try {
      expect(t('en', 'test.twice', { n: 7 })).toBe('7/{n}')
    } finally {
      delete texts['test.twice']
    }
  })

  it('has both languages for every key, each key in a known screen area', () => {
    for (const [key, row] of Object.entries(texts)) {
      expect(areas.has(key.split('.')[0]), key).toBe(true)
      expect(row.zh, key).not.toBe('')
      expect(row.en, key).not.toBe('')
    }
  })

  it('has every key the interface uses', () => {
    // Keys put together at run time, by the start of their name, with every ending they take.
    const built: Record<string, readonly string[]> = { 'params.scope_': PARAM_SCOPES }
    const used = new Set<string>()
    // In single quotes or backticks, as the code writes its keys (a template's "pair.id" is a value).
    const keyPattern = new RegExp(`['\`]((?:${[...areas].join('|')})\\.[A-Za-z0-9_]+)(\\$\\{)?`, 'g')
    for (const [file, text] of Object.entries(sources)) {
      for (const [, key, placeholder] of text.matchAll(keyPattern)) {
        if (!placeholder) {
          used.add(key)
          continue
        }
        expect(built[key], `${file}: ${key}\${...}`).toBeDefined()
        for (const ending of built[key] ?? []) used.add(key + ending)
      }
    }
    expect(used.size).toBeGreaterThan(100)
    for (const key of used) expect(texts[key], key).toBeDefined()
  })
})
