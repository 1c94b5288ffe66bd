// Text contrast as the window draws it: for every element that shows text of
// its own (and every empty field's placeholder), the colour of its text
// against the colour behind it, from the rendered styles: each background on
// the way up composited over the page's own background (every colour stop of
// a gradient is tried, the worst one counts). WCAG AA asks 4.5:1, 3:1 for
// large text (24 px, or 18.66 px bold). Elements drawn see-through on purpose
// (disabled controls, hidden hover actions) are not counted.
//
//   const { checked, low } = await lowContrast(app)   // low: [] when every text passes

import { waitFor } from './harness.mjs'

export async function lowContrast(app) {
  // Colours in the middle of a transition (a theme switch, a fading dialog) are not what stays.
  await waitFor(
    () =>
      app.page(
        () => document.getAnimations().length === 0 && !document.querySelector('[class*="-enter-"], [class*="-leave-"]'),
      ),
    { what: 'the page to stand still' },
  )
  return app.page(() => {
    const parse = (text) => {
      const found = text.match(/rgba?\(([^)]*)\)/)
      if (!found) return null
      const [r, g, b, a = 1] = found[1].split(/[\s,/]+/).filter(Boolean).map(Number)
      return { r, g, b, a }
    }
    const stops = (image) => (image.match(/rgba?\([^)]*\)/g) ?? []).map(parse)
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
    const hex = ({ r, g, b }) => '#' + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')

    // The colours an element's text can stand on: one per base colour.
    const backgrounds = (element) => {
      const chain = []
      for (let at = element; at; at = at.parentElement) chain.unshift(at)
      let under = [{ r: 255, g: 255, b: 255, a: 1 }]
      for (const at of chain) {
        const style = getComputedStyle(at)
        // An element's background colour lies under its background image.
        const colour = parse(style.backgroundColor)
        if (colour && colour.a > 0) under = under.map((base) => over(colour, base))
        const gradient = stops(style.backgroundImage)
        if (gradient.length) under = gradient.flatMap((stop) => under.map((base) => over(stop, base)))
      }
      return under
    }
    const seeThrough = (element) => {
      let opacity = 1
      for (let at = element; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity)
      return opacity < 0.99
    }
    const shown = (element) => {
      const style = getComputedStyle(element)
      if (style.visibility !== 'visible' || element.getClientRects().length === 0) return false
      const box = element.getBoundingClientRect()
      return box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth
    }
    const name = (element) => {
      const parts = []
      for (let at = element; at && parts.length < 3; at = at.parentElement) {
        const data = [...at.attributes].find((attribute) => attribute.name.startsWith('data-') && !attribute.name.startsWith('data-v-'))
        parts.unshift(at.tagName.toLowerCase() + (data ? `[${data.name}]` : at.classList[0] ? `.${at.classList[0]}` : ''))
      }
      return parts.join(' > ')
    }

    // Behind an open dialog the page is dimmed out of use: only the dialog counts.
    const scope = document.querySelector('[aria-modal="true"]') ?? document.body
    const checked = []
    const check = (element, text, colour, style) => {
      const size = parseFloat(style.fontSize)
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700)
      const needed = large ? 3 : 4.5
      let worst = null
      for (const background of backgrounds(element)) {
        const drawn = over(colour, background)
        const value = ratio(drawn, background)
        if (!worst || value < worst.ratio) worst = { ratio: value, fg: hex(drawn), bg: hex(background) }
      }
      checked.push({ where: name(element), text: text.slice(0, 40), needed, ...worst, ratio: Math.round(worst.ratio * 100) / 100 })
    }

    for (const element of scope.querySelectorAll('*')) {
      if (element.closest('svg') || !shown(element) || seeThrough(element)) continue
      const style = getComputedStyle(element)
      const own = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.data).join('').trim()
      if (own) check(element, own, parse(style.color), style)
      if ((element.tagName === 'INPUT' || element.tagName === 'TEXTAREA') && element.placeholder && !element.value) {
        // The engine gives no computed style for ::placeholder: the fields
        // draw it in --c-fg-mute, resolved where the field is.
        const probe = document.createElement('span')
        probe.style.color = 'rgb(var(--c-fg-mute))'
        element.parentElement.append(probe)
        const colour = parse(getComputedStyle(probe).color)
        probe.remove()
        check(element, `placeholder: ${element.placeholder}`, colour, style)
      }
    }
    return { checked: checked.length, low: checked.filter((entry) => entry.ratio < entry.needed) }
  })
}
