import { describe, expect, it } from 'vitest'
import { menuStep } from './choiceMenuKeys'

describe('menuStep', () => {
  it.each([
    // key, open, at, count, step
    ['Enter', false, 2, 5, { kind: 'open', at: 2 }],
    [' ', false, 0, 5, { kind: 'open', at: 0 }],
    ['ArrowDown', false, 3, 5, { kind: 'open', at: 3 }],
    ['ArrowUp', false, 3, 5, { kind: 'open', at: 3 }],
    ['Escape', false, 1, 5, null],
    ['a', false, 1, 5, null],
    ['ArrowDown', true, 1, 5, { kind: 'move', at: 2 }],
    ['ArrowDown', true, 4, 5, { kind: 'move', at: 4 }],
    ['ArrowUp', true, 1, 5, { kind: 'move', at: 0 }],
    ['ArrowUp', true, 0, 5, { kind: 'move', at: 0 }],
    ['Home', true, 3, 5, { kind: 'move', at: 0 }],
    ['End', true, 0, 5, { kind: 'move', at: 4 }],
    ['Enter', true, 3, 5, { kind: 'choose', at: 3 }],
    [' ', true, 3, 5, { kind: 'choose', at: 3 }],
    ['Escape', true, 3, 5, { kind: 'close' }],
    ['Tab', true, 3, 5, { kind: 'close' }],
    ['x', true, 3, 5, null],
  ] as const)('%j with the list open %s at %i of %i', (key, open, at, count, step) => {
    expect(menuStep(key, open, at, count)).toEqual(step)
  })
})
