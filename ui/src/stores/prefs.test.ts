import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { LOCALE_KEY, useI18nStore } from './i18n'
import { THEME_KEY, useThemeStore } from './theme'
import { LIST_STYLE_KEY, useListStyleStore } from './listStyle'

beforeEach(() => {
  localStorage.clear()
  document.documentElement.className = 'dark'
  document.documentElement.lang = 'zh-CN'
  setActivePinia(createPinia())
})

describe('language', () => {
  it('starts in Chinese and switches both ways, keeping the choice', () => {
    const i18n = useI18nStore()
    expect(i18n.locale).toBe('zh')
    expect(i18n.t('header.pairs', { n: 0 })).toBe('0 端口对')
    i18n.toggleLocale()
    expect([i18n.locale, localStorage.getItem(LOCALE_KEY), document.documentElement.lang]).toEqual(['en', 'en', 'en'])
    expect(i18n.t('header.pairs', { n: 0 })).toBe('0 pairs')
    i18n.toggleLocale()
    expect([i18n.locale, localStorage.getItem(LOCALE_KEY), document.documentElement.lang]).toEqual(['zh', 'zh', 'zh-CN'])
  })

  it('reads the stored language', () => {
    localStorage.setItem(LOCALE_KEY, 'en')
    expect(useI18nStore().locale).toBe('en')
  })
})

describe('theme', () => {
  it('starts dark without writing, and a toggle writes and swaps the root class', () => {
    const theme = useThemeStore()
    theme.applyTheme()
    expect(theme.theme).toBe('dark')
    expect(localStorage.getItem(THEME_KEY)).toBeNull()
    theme.toggleTheme()
    expect([localStorage.getItem(THEME_KEY), document.documentElement.className]).toEqual(['light', 'light'])
    theme.toggleTheme()
    expect([localStorage.getItem(THEME_KEY), document.documentElement.className]).toEqual(['dark', 'dark'])
  })

  it.each([
    ['light', 'light', 'dark'],
    ['sepia', 'sepia', 'dark'],
  ])('a stored %s applies as class %o and toggles to %s', (stored, rootClass, toggled) => {
    localStorage.setItem(THEME_KEY, stored)
    const theme = useThemeStore()
    theme.applyTheme()
    expect(document.documentElement.className).toBe(rootClass)
    theme.toggleTheme()
    expect(theme.theme).toBe(toggled)
  })
})

describe('pair list style', () => {
  it.each([
    [null, 'cards'],
    ['compact', 'compact'],
    ['cards', 'cards'],
    ['tiles', 'cards'],
  ])('stored %o reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(LIST_STYLE_KEY, stored)
    expect(useListStyleStore().style).toBe(expected)
  })

  it('keeps the choice', () => {
    useListStyleStore().setStyle('compact')
    expect(localStorage.getItem(LIST_STYLE_KEY)).toBe('compact')
    setActivePinia(createPinia())
    expect(useListStyleStore().style).toBe('compact')
  })
})
