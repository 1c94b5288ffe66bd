import { defineStore } from 'pinia'
import { ref } from 'vue'

export const THEME_KEY = 'movri-vsp-theme'

export const useThemeStore = defineStore('theme', () => {
  const theme = ref<string>(localStorage.getItem(THEME_KEY) || 'dark')

  function applyTheme() {
    const root = document.documentElement.classList
    root.remove('dark', 'light')
    // A hand-edited value that is no class name must not stop the page from
    // starting; the root's defaults are the dark theme.
    try {
      root.add(theme.value)
    } catch {
      /* keep the dark defaults */
    }
  }

  function toggleTheme() {
    theme.value = theme.value === 'dark' ? 'light' : 'dark'
    localStorage.setItem(THEME_KEY, theme.value)
    applyTheme()
  }

  return { theme, applyTheme, toggleTheme }
})
