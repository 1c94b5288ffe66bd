import { describe, expect, it } from 'vitest'
import cases from '../../tests/remote_addresses.json'
import { checkRemoteAddress } from './remoteAddress'
import { t } from './texts'

// The same cases as the core's own check (core/tests/remote_address_test.cpp).
const keys: Record<string, string> = {
  empty: 'remote.addrScheme',
  blank: 'remote.addrBlank',
  scheme: 'remote.addrScheme',
  path: 'remote.addrPath',
  query: 'remote.addrQuery',
  fragment: 'remote.addrFragment',
  host: 'remote.addrHost',
  hostChars: 'remote.addrHostChars',
  ipv6: 'remote.addrIpv6',
  close: 'remote.addrClose',
  bracket: 'remote.addrBracket',
  port: 'remote.addrPort',
  portRange: 'remote.addrPortRange',
}

describe('checkRemoteAddress', () => {
  it.each(cases as { address: string; problem?: string }[])('$address: $problem', ({ address, problem }) => {
    expect(checkRemoteAddress(address)?.key ?? null).toBe(problem ? keys[problem] : null)
  })

  it.each([
    ['tcp://bad host:2000', 'The host name bad host has characters that are not allowed'],
    ['tcp://[host]:2000', 'host in the brackets is not an IPv6 address'],
    ['tcp://[]:2000', ' in the brackets is not an IPv6 address'],
    ['tcp://h:65536', 'Port 65536 is not valid: use a whole number from 1 to 65535'],
    ['tcp://h:2000/', 'The address cannot have a path (/ and what follows)'],
    [' tcp://h:2000', 'Remove the blanks before or after the address'],
  ])('%j: %s', (address, expected) => {
    const problem = checkRemoteAddress(address)
    expect(problem && t('en', problem.key, problem.values)).toBe(expected)
  })

  it('says what is wrong in Chinese too', () => {
    const problem = checkRemoteAddress('tcp://h:70000')!
    expect(t('zh', problem.key, problem.values)).toBe('端口 70000 无效：须为 1 到 65535 的整数')
  })
})
