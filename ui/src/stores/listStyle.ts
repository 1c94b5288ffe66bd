import { defineStore } from 'pinia'
import { ref } from 'vue'

export const LIST_STYLE_KEY = 'movri-vsp-pair-list'

export type ListStyle = 'cards' | 'compact'

// How the sidebar lists the pairs: a card each, or one line each so that
// hundreds fit; kept across restarts like the language and the theme.
export const useListStyleStore = defineStore('listStyle', () => {
  const style = ref<ListStyle>(localStorage.getItem(LIST_STYLE_KEY) === 'compact' ? 'compact' : 'cards')

  function setStyle(next: ListStyle) {
    style.value = next
    localStorage.setItem(LIST_STYLE_KEY, next)
  }

  return { style, setStyle }
})
