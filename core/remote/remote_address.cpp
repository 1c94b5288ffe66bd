/*
 * Splits a remote port's address into protocol, host and port, and stops at the first rule the
 * text breaks. The prefix is removed first, then anything that looks like a path, query or
 * fragment is refused, and then the host is parsed in bracketed or plain form. Both forms leave
 * their port text to one shared check at the end. No name is resolved here, so a well-formed
 * address may still name a host that does not exist.
 */
#include "core/remote/remote_address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>

namespace movri {

namespace {

Failure<std::string> wrong(std::string_view what, std::string_view address) {
  return fail(std::string(what) + ": " + std::string(address));
}

// Letters, digits, '-', '.' and '_' (a host name or an IPv4 address); the
// resolver judges the rest when it connects.
bool is_host_name(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

bool is_ipv6_address(std::string_view host) {
  in6_addr parsed;
  // inet_pton needs a terminated string, which a view into the middle of the address is not; hence
  // the copy.
  return ::inet_pton(AF_INET6, std::string(host).c_str(), &parsed) == 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Result<RemoteAddress> parse_remote_address(std::string_view text) {
  if (text.empty()) return fail("远程地址不能为空");
  if (is_blank(text.front()) || is_blank(text.back())) return wrong("远程地址前后不能有空白", text);
  RemoteAddress address;
  std::string_view rest;
  if (text.starts_with("rfc2217://")) {
    address.protocol = RemoteProtocol::rfc2217;
    rest = text.substr(10);
  } else if (text.starts_with("tcp://")) {
    address.protocol = RemoteProtocol::tcp;
    rest = text.substr(6);
  } else {
    return wrong("远程地址须以 rfc2217:// 或 tcp:// 开头", text);
  }
  // A serial port's address names a host and a port, nothing more.
  if (auto extra = rest.find_first_of("/?#"); extra != std::string_view::npos) {
    char c = rest[extra];
    return wrong(c == '/' ? "远程地址不能带路径(/ 及其后的部分)"
                 : c == '?' ? "远程地址不能带查询部分(? 及其后的部分)"
                            : "远程地址不能带片段(# 及其后的部分)",
                 text);
  }
  if (rest.empty()) return wrong("远程地址缺少主机名", text);

  std::string_view host;
  std::string_view port;
  if (rest.starts_with("[")) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return wrong("IPv6 主机缺少右方括号", text);
    // In "[::1]:80" the closing bracket is at index 4, so three characters from index 1 give "::1"
    // and ":80" remains for the port.
    host = rest.substr(1, close - 1);
    if (!is_ipv6_address(host)) return wrong("方括号内不是 IPv6 地址", text);
    rest = rest.substr(close + 1);
    if (!rest.starts_with(":")) return wrong("远程地址缺少端口号", text);
    port = rest.substr(1);
  } else {
    // Splitting at the last colon turns an unbracketed "::1:80" into host "::1" and port "80"; the
    // colon left in the host then earns the message about brackets.
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return wrong("远程地址缺少端口号", text);
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return wrong("IPv6 主机须写在方括号内", text);
    if (host.empty()) return wrong("远程地址缺少主机名", text);
    if (!is_host_name(host)) return wrong("主机名含有不允许的字符", text);
  }

  if (port.empty()) return wrong("远程地址缺少端口号", text);
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Parsing must consume the whole text: "80a" stops early and is refused. "70000" fits the
  // unsigned value and fails the range test, which also makes the cast to 16 bits below lossless.
  if (error != std::errc{} || end != port.data() + port.size() || value < 1 || value > 65535) {
    return wrong("端口号须是 1 到 65535 之间的整数", text);
  }
  address.host = std::string(host);
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

}  // namespace movri
