import { getCurrentScope, onScopeDispose, ref } from 'vue'

// The current time, refreshed every `ms` while the owning component lives.
export function useClock(ms: number) {
  const now = ref(Date.now())
  const timer = setInterval(() => {
    now.value = Date.now()
  }, ms)
  if (getCurrentScope()) onScopeDispose(() => clearInterval(timer))
  return now
}
