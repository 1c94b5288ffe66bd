import { getCurrentScope, onScopeDispose, ref, type Ref } from 'vue'

// A value that falls back to null after `ms`; setting it again restarts the
// wait, so the mark always lasts the full time from its latest setting.
export function useTimedMark<T>(ms: number) {
  const value = ref(null) as Ref<T | null>
  let timer: ReturnType<typeof setTimeout> | undefined

  function clear() {
    clearTimeout(timer)
    timer = undefined
    value.value = null
  }

  function set(next: T) {
    clearTimeout(timer)
    value.value = next
    timer = setTimeout(clear, ms)
  }

  if (getCurrentScope()) onScopeDispose(() => clearTimeout(timer))
  return { current: value, set, clear }
}
