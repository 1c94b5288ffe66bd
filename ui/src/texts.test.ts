import { describe, expect, it } from 'vitest'
import { t, texts } from './texts'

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
    const first = ['app', 'header', 'bar', 'sidebar', 'filter', 'pair', 'params', 'dlg', 'health', 'upd']
    const areas = new Set([...first, 'mon', 'line', 'remote', 'common', 'service', 'keep', 'list', 'detail'])
    for (const [key, row] of Object.entries(texts)) {
      expect(areas.has(key.split('.')[0]), key).toBe(true)
      expect(row.zh, key).not.toBe('')
      expect(row.en, key).not.toBe('')
    }
    // 95 texts of the original screens; the traffic monitor, line settings
    // and remote ports came later, in areas of their own.
    expect(Object.keys(texts).filter((key) => first.includes(key.split('.')[0]))).toHaveLength(95)
  })
})
