import { afterEach, describe, expect, it } from 'vitest'
import { invoke } from './bridge'

describe('bridge', () => {
  afterEach(() => {
    delete window.__MOVRI_VSP__
  })

  it('rejects instead of throwing when the shell is absent', async () => {
    await expect(invoke('vsp_status')).rejects.toThrow('native bridge')
  })
})
