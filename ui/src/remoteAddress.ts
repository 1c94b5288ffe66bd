// Checks a remote port's address as the user types it: rfc2217://host:port
// or tcp://host:port, an IPv6 host in brackets, the port 1..65535. The core
// checks again; this only says early, and precisely, what is wrong.

export interface AddressProblem {
  key: string
  values?: Record<string, string>
}

const SCHEME = /^(rfc2217|tcp):\/\//
const HOST_NAME = /^[A-Za-z0-9._-]+$/
const HEX_GROUP = /^[0-9A-Fa-f]{1,4}$/
const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/
const EXTRA: Record<string, string> = { '/': 'remote.addrPath', '?': 'remote.addrQuery', '#': 'remote.addrFragment' }

// An IPv6 address as the core's inet_pton takes it: eight groups of one to
// four hex digits, a run of them shortened to "::" once, the last two
// groups perhaps written as an IPv4 address.
function isIpv6(text: string): boolean {
  const halves = text.split('::')
  if (halves.length > 2) return false
  const groups = halves.map((half) => (half === '' ? [] : half.split(':')))
  let count = 0
  for (const [h, half] of groups.entries()) {
    for (const [i, group] of half.entries()) {
      const last = h === groups.length - 1 && i === half.length - 1
      if (last && IPV4.test(group)) count += 2
      else if (HEX_GROUP.test(group)) count += 1
      else return false
    }
  }
  return halves.length === 2 ? count <= 7 : count === 8
}

// Splits what follows the scheme into host and the rest (":port").
function splitHost(rest: string): { host: string; after: string } | AddressProblem {
  if (rest.startsWith('[')) {
    const close = rest.indexOf(']')
    if (close < 0) return { key: 'remote.addrClose' }
    const host = rest.slice(1, close)
    if (!isIpv6(host)) return { key: 'remote.addrBracket', values: { h: host } }
    return { host, after: rest.slice(close + 1) }
  }
  const colon = rest.indexOf(':')
  if (colon >= 0 && rest.indexOf(':', colon + 1) >= 0) return { key: 'remote.addrIpv6' }
  const host = colon < 0 ? rest : rest.slice(0, colon)
  if (!host) return { key: 'remote.addrHost' }
  if (!HOST_NAME.test(host)) return { key: 'remote.addrHostChars', values: { h: host } }
  return { host, after: colon < 0 ? '' : rest.slice(colon) }
}

// Nothing when the address will do, else what is wrong with it; the core
// says the same of every address (tests/remote_addresses.json).
export function checkRemoteAddress(address: string): AddressProblem | null {
  if (address !== address.trim()) return { key: 'remote.addrBlank' }
  const scheme = SCHEME.exec(address)
  if (!scheme) return { key: 'remote.addrScheme' }
  const rest = address.slice(scheme[0].length)
  const extra = /[/?#]/.exec(rest)
  if (extra) return { key: EXTRA[extra[0]] }
  if (!rest) return { key: 'remote.addrHost' }
  const split = splitHost(rest)
  if ('key' in split) return split
  if (!split.after.startsWith(':')) return { key: 'remote.addrPort' }
  const port = split.after.slice(1)
  if (!port) return { key: 'remote.addrPort' }
  if (!/^\d+$/.test(port) || Number(port) < 1 || Number(port) > 65535) {
    return { key: 'remote.addrPortRange', values: { p: port } }
  }
  return null
}
