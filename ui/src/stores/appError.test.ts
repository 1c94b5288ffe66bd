import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAppErrorStore } from './appError'

afterEach(() => vi.useRealTimers())

describe('the application error', () => {
  it('shows each message for 8 s from its own setting', () => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    const store = useAppErrorStore()
    store.show('first')
    vi.advanceTimersByTime(5000)
    store.show(new Error('second'))
    expect(store.message).toBe('second')
    vi.advanceTimersByTime(7999)
    expect(store.message).toBe('second')
    vi.advanceTimersByTime(1)
    expect(store.message).toBe('')
  })

  it('runs an action, giving its result, or showing why it failed', async () => {
    setActivePinia(createPinia())
    const store = useAppErrorStore()
    expect(await store.attemptValue(async () => 7)).toBe(7)
    expect(await store.attempt(async () => 7)).toBe(true)
    expect(store.message).toBe('')
    expect(await store.attemptValue(() => Promise.reject('IO 错误: gone'))).toBeUndefined()
    expect(store.message).toBe('IO 错误: gone')
    expect(await store.attempt(() => Promise.reject(new Error('denied')))).toBe(false)
    expect(store.message).toBe('denied')
  })
})
