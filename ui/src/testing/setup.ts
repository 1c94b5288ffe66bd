// Every mounted component is unmounted after its test, so window listeners
// and timers of one test never reach the next.
import { afterEach } from 'vitest'
import { enableAutoUnmount } from '@vue/test-utils'

enableAutoUnmount(afterEach)
