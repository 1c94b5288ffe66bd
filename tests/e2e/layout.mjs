// What the window tests ask of a laid-out window, in the real window: the
// focused control's ring drawn whole, every text readable (WCAG AA), nothing
// running out of its box, a card whole in view once scrolled to.
//
//   await assertRing(app, 'zh dark')
//   await assertCardLaidOut(app, '[data-serve-card]', 'zh dark')
import assert from 'node:assert/strict'
import { lowContrast } from './contrast.mjs'
import { focusRing } from './focus-ring.mjs'

// The focused control shows its ring, whole; answers the ring.
export async function assertRing(app, what) {
  const ring = await focusRing(app)
  assert.ok(ring.drawn, `${what}: ${ring.name} shows a ring`)
  assert.deepEqual(ring.cut, [], `${what}: the ring of ${ring.name} is whole`)
  return ring
}

// Every text on the page meets AA, and there were at least `least` to check.
export async function assertReadable(app, what, least = 5) {
  const { checked, low } = await lowContrast(app)
  assert.ok(checked > least, `${what}: texts were checked`)
  assert.deepEqual(low, [], `${what}: every text meets AA`)
}

// The start of each box in or under the selector's that its content runs
// out of. A field scrolls its own text, and so does a box that scrolls. Cut
// on purpose, when asked: a path cut at its start (it shows its whole path as
// its tooltip), a name cut with an ellipsis whose tooltip is the whole name.
export function overflowing(app, selector, { cutPaths = false, cutNames = false } = {}) {
  return app.page(
    (s, paths, names) => {
      const boxes = [...document.querySelectorAll(s)].flatMap((box) => [box, ...box.querySelectorAll('*')])
      const cutOnPurpose = (box) =>
        (paths && box.closest('[data-path]')) ||
        (names && getComputedStyle(box).textOverflow === 'ellipsis' && box.title === box.textContent.trim())
      return boxes
        .filter((box) => box.tagName !== 'INPUT' && !cutOnPurpose(box) && box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX !== 'auto')
        .map((box) => box.outerHTML.slice(0, 100))
    },
    selector,
    cutPaths,
    cutNames,
  )
}

// Whether the card, scrolled into view, lies whole within the details'
// scrolling area and the window.
export function cardInView(app, selector) {
  return app.page((s) => {
    const card = document.querySelector(s)
    card.scrollIntoView({ block: 'nearest' })
    const box = card.getBoundingClientRect()
    const area = card.closest('[data-detail-overview]').getBoundingClientRect()
    const within = (outer) => box.left >= outer.left && box.right <= outer.right && box.top >= outer.top && box.bottom <= outer.bottom
    return within(area) && within({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })
  }, selector)
}

// Nothing in the card runs out of its box, the card lies whole in view once
// scrolled to, and every text reads AA.
export async function assertCardLaidOut(app, selector, what, cut = {}) {
  assert.deepEqual(await overflowing(app, selector, cut), [], `${what}: nothing runs out of the card`)
  assert.equal(await cardInView(app, selector), true, `${what}: the card lies whole in view`)
  await assertReadable(app, what)
}
