import { onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { shortenPaths } from '../shortPath'

// Text widths come from a canvas in the element's own font: measuring in
// the page would lay the page out again for every path.
let context: CanvasRenderingContext2D | null | undefined

function measurer(element: HTMLElement): ((text: string) => number) | null {
  context ??= document.createElement('canvas').getContext?.('2d') ?? null
  if (!context) return null
  const style = getComputedStyle(element)
  const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
  const canvas = context
  // A pixel to spare for the rounding between the canvas and the layout.
  return (text) => {
    canvas.font = font
    return canvas.measureText(text).width + 1
  }
}

// One observer for every place on the page that shows paths (hundreds of cards).
const fitters = new WeakMap<Element, () => void>()
let observer: ResizeObserver | undefined

function observe(element: HTMLElement, fit: () => void) {
  if (typeof ResizeObserver !== 'function') return fit()
  observer ??= new ResizeObserver((entries) => {
    for (const entry of entries) fitters.get(entry.target)?.()
  })
  fitters.set(element, fit)
  observer.observe(element)
}

function unobserve(element: HTMLElement) {
  fitters.delete(element)
  observer?.unobserve(element)
}

// The paths as they fit the element's width on one line, `separator`
// between them, folders left out at their starts. `wholeWidth` is what the
// whole text needs: the element asks for that much whatever it shows, so
// what it shows never changes the room it gets.
export function useFittedPaths(element: Ref<HTMLElement | null>, paths: Ref<string[]>, separator = '') {
  const shown = ref<string[]>(paths.value)
  const wholeWidth = ref<number | null>(null)

  function fit() {
    const box = element.value
    const width = box && measurer(box)
    if (!box || !width) {
      shown.value = paths.value
      return
    }
    const whole = Math.ceil(paths.value.reduce((sum, path) => sum + width(path), width(separator) * (paths.value.length - 1)))
    wholeWidth.value = whole
    shown.value = shortenPaths(paths.value, separator, Math.min(box.clientWidth, whole), width)
  }

  onMounted(() => {
    if (element.value) observe(element.value, fit)
  })
  onBeforeUnmount(() => {
    if (element.value) unobserve(element.value)
  })
  watch(paths, fit)
  return { shown, wholeWidth }
}
