// How the edges of controls and their states stand out, as the window draws
// them (WCAG 1.4.11 asks 3:1): for every element a selector finds, the
// colour that marks it (its border, or its fill) composited over what is
// behind it (the backgrounds of its ancestors over the page's own; every
// colour stop of a gradient is tried, the worst one counts), against that.
//
//   const { checked, low } = await lowEdges(app, [{ what: 'field', selector: '.input', mark: 'border' }])

import { waitFor } from './harness.mjs'

export async function lowEdges(app, marks) {
  // Colours in the middle of a transition (a theme switch) are not what stays.
  await waitFor(() => app.page(() => document.getAnimations().length === 0), { what: 'the page to stand still' })
  return app.page((table) => {
    const parse = (text) => {
      const found = text.match(/rgba?\(([^)]*)\)/)
      if (!found) return null
      const [r, g, b, a = 1] = found[1].split(/[\s,/]+/).filter(Boolean).map(Number)
      return { r, g, b, a }
    }
    const over = (top, under) => ({
      r: top.r * top.a + under.r * (1 - top.a),
      g: top.g * top.a + under.g * (1 - top.a),
      b: top.b * top.a + under.b * (1 - top.a),
      a: 1,
    })
    const luminance = ({ r, g, b }) => {
      const linear = (c) => {
        const s = c / 255
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      }
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
    }
    const ratio = (x, y) => {
      const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p)
      return (light + 0.05) / (dark + 0.05)
    }
    const behind = (element) => {
      const chain = []
      for (let at = element.parentElement; at; at = at.parentElement) chain.unshift(at)
      let under = [{ r: 255, g: 255, b: 255, a: 1 }]
      for (const at of chain) {
        const style = getComputedStyle(at)
        // An element's background colour lies under its background image.
        const colour = parse(style.backgroundColor)
        if (colour && colour.a > 0) under = under.map((base) => over(colour, base))
        const stops = (style.backgroundImage.match(/rgba?\([^)]*\)/g) ?? []).map(parse)
        if (stops.length) under = stops.flatMap((stop) => under.map((base) => over(stop, base)))
      }
      return under
    }
    const checked = []
    for (const { what, selector, mark } of table) {
      const found = [...document.querySelectorAll(selector)].filter((element) => element.getClientRects().length > 0)
      if (!found.length) checked.push({ what, selector, ratio: 0, missing: true })
      for (const element of found) {
        const style = getComputedStyle(element)
        const colour = parse(mark === 'border' ? style.borderTopColor : style.backgroundColor)
        if (mark === 'border' && parseFloat(style.borderTopWidth) < 1) {
          checked.push({ what, selector, ratio: 0, noBorder: true })
          continue
        }
        const worst = Math.min(...behind(element).map((under) => ratio(over(colour, under), under)))
        checked.push({ what, selector, ratio: Math.round(worst * 100) / 100 })
      }
    }
    return { checked: checked.length, low: checked.filter((entry) => entry.ratio < 3) }
  }, marks)
}
