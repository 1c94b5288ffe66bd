import { describe, expect, it } from 'vitest'
import { checkRemoteAddress } from './remoteAddress'
import { t } from './texts'

describe('checkRemoteAddress', () => {
  it.each([
    ['rfc2217://127.0.0.1:2000', null],
    ['tcp://device-7.lab.example:4001', null],
    ['  rfc2217://host:1  ', null],
    ['tcp://h:65535', null],
    ['rfc2217://[::1]:2000', null],
    ['tcp://[fe80::1:2]:23', null],
    ['tcp://[::ffff:192.0.2.1]:23', null],
    ['', 'The address must begin with rfc2217:// or tcp://'],
    ['127.0.0.1:2000', 'The address must begin with rfc2217:// or tcp://'],
    ['telnet://h:23', 'The address must begin with rfc2217:// or tcp://'],
    ['TCP://h:23', 'The address must begin with rfc2217:// or tcp://'],
    ['rfc2217:/h:23', 'The address must begin with rfc2217:// or tcp://'],
    ['tcp://', 'The host name or IP address is missing'],
    ['tcp://:2000', 'The host name or IP address is missing'],
    ['tcp://bad host:2000', 'The host name bad host has characters that are not allowed'],
    ['tcp://user@h:2000', 'The host name user@h has characters that are not allowed'],
    ['tcp://::1:2000', 'Put an IPv6 address in brackets, e.g. tcp://[::1]:2000'],
    ['tcp://[::1:2000', 'The closing bracket ] is missing'],
    ['tcp://[host]:2000', 'host in the brackets is not an IPv6 address'],
    ['tcp://[]:2000', ' in the brackets is not an IPv6 address'],
    ['tcp://h', 'The port is missing, e.g. :2000'],
    ['tcp://h:', 'The port is missing, e.g. :2000'],
    ['tcp://[::1]', 'The port is missing, e.g. :2000'],
    ['tcp://[::1]2000', 'The port is missing, e.g. :2000'],
    ['tcp://h:0', 'Port 0 is not valid: use a whole number from 1 to 65535'],
    ['tcp://h:65536', 'Port 65536 is not valid: use a whole number from 1 to 65535'],
    ['tcp://h:-1', 'Port -1 is not valid: use a whole number from 1 to 65535'],
    ['tcp://h:20x0', 'Port 20x0 is not valid: use a whole number from 1 to 65535'],
    ['tcp://h:2000/', 'Port 2000/ is not valid: use a whole number from 1 to 65535'],
  ])('%j: %s', (address, expected) => {
    const problem = checkRemoteAddress(address)
    expect(problem && t('en', problem.key, problem.values)).toBe(expected)
  })

  it('says what is wrong in Chinese too', () => {
    const problem = checkRemoteAddress('tcp://h:70000')!
    expect(t('zh', problem.key, problem.values)).toBe('端口 70000 无效：须为 1 到 65535 的整数')
  })
})
