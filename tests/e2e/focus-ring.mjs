// The focus ring as the window draws it: for the element that has the
// focus, the box its outline covers (the element's box grown by the
// outline's width and offset), and every edge of it that something cuts
// off: an ancestor that clips what overflows it (one that scrolls on that
// axis excepted, as the ring scrolls with its element), or the window.
// A control whose own box is hidden and drawn by its next sibling (the
// switch's track) has its ring there.
//
//   const ring = await focusRing(app)   // { name, drawn, box, cut: [] } when it is whole

export function focusRing(app) {
  return app.page(() => {
    const focused = document.activeElement
    if (!focused || focused === document.body) return { name: 'body', drawn: false, box: null, cut: [] }
    const outlined = (element) => {
      const style = getComputedStyle(element)
      return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2
    }
    const holder = outlined(focused) ? focused : focused.nextElementSibling && outlined(focused.nextElementSibling) ? focused.nextElementSibling : null
    const named = [...focused.attributes].filter((a) => a.name.startsWith('data-') && !a.name.startsWith('data-v-'))
    const name = named.length ? named.map((a) => (a.value ? `[${a.name}="${a.value}"]` : `[${a.name}]`)).join('') : focused.tagName.toLowerCase()
    if (!holder) return { name, drawn: false, box: null, cut: [] }
    const style = getComputedStyle(holder)
    const grow = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset)
    const rect = holder.getBoundingClientRect()
    const box = { left: rect.left - grow, top: rect.top - grow, right: rect.right + grow, bottom: rect.bottom + grow }
    const cut = []
    const within = (clip, axis, where) => {
      const [low, high] = axis === 'x' ? ['left', 'right'] : ['top', 'bottom']
      // Half a pixel: the engine rounds boxes to its device pixels.
      if (box[low] < clip[low] - 0.5) cut.push(`${low} edge by ${where}`)
      if (box[high] > clip[high] + 0.5) cut.push(`${high} edge by ${where}`)
    }
    for (let at = holder.parentElement; at && at !== document.documentElement; at = at.parentElement) {
      const own = getComputedStyle(at)
      const outer = at.getBoundingClientRect()
      const clip = {
        left: outer.left + parseFloat(own.borderLeftWidth),
        right: outer.right - parseFloat(own.borderRightWidth),
        top: outer.top + parseFloat(own.borderTopWidth),
        bottom: outer.bottom - parseFloat(own.borderBottomWidth),
      }
      const where = at.tagName.toLowerCase() + (at.classList[0] ? `.${at.classList[0]}` : '')
      if (own.overflowX !== 'visible' && at.scrollWidth <= at.clientWidth) within(clip, 'x', where)
      if (own.overflowY !== 'visible' && at.scrollHeight <= at.clientHeight) within(clip, 'y', where)
    }
    const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight }
    within(view, 'x', 'the window')
    within(view, 'y', 'the window')
    return { name, drawn: true, box, cut }
  })
}
