import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useUiStore = defineStore('ui', () => {
  const selectedPairId = ref<string | null>(null)

  function selectPair(id: string | null | undefined) {
    selectedPairId.value = id ?? null
  }

  return { selectedPairId, selectPair }
})
