import { computed, ref } from 'vue'

// A range of rows picked by key: a click picks one row, a click with Shift
// stretches the range from the last plain click. Keys grow along the list, so
// the range holds whatever rows lie between, and survives rows being added
// or the oldest being dropped.
export function useRowSelection() {
  const anchor = ref<number | null>(null)
  const focus = ref<number | null>(null)

  const range = computed(() =>
    anchor.value === null || focus.value === null
      ? null
      : { low: Math.min(anchor.value, focus.value), high: Math.max(anchor.value, focus.value) },
  )

  function pick(key: number, stretch: boolean) {
    if (!stretch || anchor.value === null) anchor.value = key
    focus.value = key
  }

  function pickAll(rows: readonly { key: number }[]) {
    if (!rows.length) return clear()
    anchor.value = rows[0].key
    focus.value = rows[rows.length - 1].key
  }

  function clear() {
    anchor.value = null
    focus.value = null
  }

  function picked<T extends { key: number }>(rows: readonly T[]): T[] {
    const r = range.value
    return r ? rows.filter((row) => row.key >= r.low && row.key <= r.high) : []
  }

  return { range, pick, pickAll, clear, picked }
}
