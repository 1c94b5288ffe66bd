import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useUiStore = defineStore('ui', () => {
  const selectedPairId = ref<string | null>(null)
  // Counts the requests, from the keyboard, to delete the selected pair; the
  // details answer each as a click on their delete button.
  const deleteAsks = ref(0)

  function selectPair(id: string | null | undefined) {
    selectedPairId.value = id ?? null
  }

  function askDelete() {
    deleteAsks.value++
  }

  return { selectedPairId, deleteAsks, selectPair, askDelete }
})
