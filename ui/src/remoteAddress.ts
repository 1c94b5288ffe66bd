// Checks a remote port's address as the user types it: rfc2217://host:port
// or tcp://host:port, an IPv6 host in brackets, the port 1..65535. The core
// checks again; this only says early, and precisely, what is wrong.

export interface AddressProblem {
  key: string
  values?: Record<string, string>
}

const SCHEME = /^(rfc2217|tcp):\/\//
const HOST_NAME = /^[A-Za-z0-9._-]+$/
const IPV6 = /^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*$/

// Splits what follows the scheme into host and the rest (":port").
function splitHost(rest: string): { host: string; after: string } | AddressProblem {
  if (rest.startsWith('[')) {
    const close = rest.indexOf(']')
    if (close < 0) return { key: 'remote.addrClose' }
    const host = rest.slice(1, close)
    if (!IPV6.test(host)) return { key: 'remote.addrBracket', values: { h: host } }
    return { host, after: rest.slice(close + 1) }
  }
  const colon = rest.indexOf(':')
  if (colon >= 0 && rest.indexOf(':', colon + 1) >= 0) return { key: 'remote.addrIpv6' }
  const host = colon < 0 ? rest : rest.slice(0, colon)
  if (!host) return { key: 'remote.addrHost' }
  if (!HOST_NAME.test(host)) return { key: 'remote.addrHostChars', values: { h: host } }
  return { host, after: colon < 0 ? '' : rest.slice(colon) }
}

// Nothing when the address will do, else what is wrong with it. The text is
// taken as typed, surrounding blanks aside.
export function checkRemoteAddress(text: string): AddressProblem | null {
  const address = text.trim()
  const scheme = SCHEME.exec(address)
  if (!scheme) return { key: 'remote.addrScheme' }
  const rest = address.slice(scheme[0].length)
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
