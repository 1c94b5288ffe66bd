#include "core/remote/remote_address.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

TEST(RemoteAddress, ParsesTheTwoFormsAndNamesWhatIsWrong) {
  struct Case {
    std::string text;
    std::string error;  // empty when accepted
    RemoteAddress parsed;
  };
  const std::vector<Case> cases = {
      {"rfc2217://127.0.0.1:7000", "", {RemoteProtocol::rfc2217, "127.0.0.1", 7000}},
      {"tcp://device-server.lan:1", "", {RemoteProtocol::tcp, "device-server.lan", 1}},
      {"rfc2217://[::1]:65535", "", {RemoteProtocol::rfc2217, "::1", 65535}},
      {"tcp://[fe80::1:2]:23", "", {RemoteProtocol::tcp, "fe80::1:2", 23}},
      {"", "远程地址不能为空", {}},
      {"127.0.0.1:7000", "远程地址须以 rfc2217:// 或 tcp:// 开头: 127.0.0.1:7000", {}},
      {"RFC2217://h:1", "远程地址须以 rfc2217:// 或 tcp:// 开头: RFC2217://h:1", {}},
      {"telnet://h:23", "远程地址须以 rfc2217:// 或 tcp:// 开头: telnet://h:23", {}},
      {"rfc2217://127.0.0.1", "远程地址缺少端口号: rfc2217://127.0.0.1", {}},
      {"rfc2217://127.0.0.1:", "远程地址缺少端口号: rfc2217://127.0.0.1:", {}},
      {"tcp://:7000", "远程地址缺少主机名: tcp://:7000", {}},
      {"tcp://h:0", "端口号须是 1 到 65535 之间的整数: tcp://h:0", {}},
      {"tcp://h:65536", "端口号须是 1 到 65535 之间的整数: tcp://h:65536", {}},
      {"tcp://h:+80", "端口号须是 1 到 65535 之间的整数: tcp://h:+80", {}},
      {"tcp://h:80/path", "端口号须是 1 到 65535 之间的整数: tcp://h:80/path", {}},
      {"tcp://::1:80", "IPv6 主机须写在方括号内: tcp://::1:80", {}},
      {"tcp://[::1:80", "IPv6 主机缺少右方括号: tcp://[::1:80", {}},
      {"tcp://[::1]", "远程地址缺少端口号: tcp://[::1]", {}},
      {"tcp://[]:80", "方括号内不是 IPv6 地址: tcp://[]:80", {}},
      {"tcp://[host]:80", "方括号内不是 IPv6 地址: tcp://[host]:80", {}},
      {"tcp://user@h:80", "主机名含有不允许的字符: tcp://user@h:80", {}},
      {"tcp://a b:80", "主机名含有不允许的字符: tcp://a b:80", {}},
  };
  for (const auto& c : cases) {
    auto address = parse_remote_address(c.text);
    EXPECT_EQ(address.ok() ? "" : address.error(), c.error) << c.text;
    if (address) {
      EXPECT_EQ(*address, c.parsed) << c.text;
    }
  }
}

}  // namespace
}  // namespace movri
