import { defineStore } from 'pinia'
import { ref } from 'vue'
import { errorText } from '../errorText'

export const ERROR_SHOWN_MS = 8000

// The one failure message the whole window shows, in its toast. Each message
// stays its full time from the moment it is set, replacing any before it.
export const useAppErrorStore = defineStore('appError', () => {
  const message = ref('')
  let timer: ReturnType<typeof setTimeout> | undefined

  function show(value: unknown) {
    message.value = errorText(value)
    clearTimeout(timer)
    timer = setTimeout(() => {
      message.value = ''
    }, ERROR_SHOWN_MS)
  }

  // What a button does with an action that may fail: run it and show why it
  // failed. Resolves to the action's result, or undefined after a failure.
  async function attemptValue<T>(action: () => Promise<T>): Promise<T | undefined> {
    try {
      return await action()
    } catch (failure) {
      show(failure)
      return undefined
    }
  }

  // The same for an action without a result: resolves whether it succeeded.
  async function attempt(action: () => Promise<unknown>): Promise<boolean> {
    try {
      await action()
      return true
    } catch (failure) {
      show(failure)
      return false
    }
  }

  return { message, show, attempt, attemptValue }
})
