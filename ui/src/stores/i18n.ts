import { defineStore } from 'pinia'
import { ref } from 'vue'
import { coreText as coreTextIn } from '../coreText'
import { t as lookup, type Locale, type TextValues } from '../texts'

export const LOCALE_KEY = 'movri-vsp-locale'

function storedLocale(): string {
  return localStorage.getItem(LOCALE_KEY) || 'zh'
}

export const useI18nStore = defineStore('i18n', () => {
  const locale = ref<string>(storedLocale())

  function setLocale(code: string) {
    locale.value = code
    localStorage.setItem(LOCALE_KEY, code)
    document.documentElement.lang = code === 'zh' ? 'zh-CN' : 'en'
  }

  function toggleLocale() {
    setLocale(locale.value === 'zh' ? 'en' : 'zh')
  }

  // Reads `locale`, so every template that calls it re-renders on a switch.
  function t(key: string, values?: TextValues): string {
    return lookup(locale.value as Locale, key, values)
  }

  // A text of the core's (an error, a reason, a description) as this
  // language shows it; the core's own words are kept on the wire.
  function coreText(text: string): string {
    return coreTextIn(locale.value, text)
  }

  return { locale, setLocale, toggleLocale, t, coreText }
})
