/*
 * Runs parse_remote_address over a JSON file of addresses, each marked either with the parts it
 * must yield or with the key of the problem it must be refused for. The keys are turned into the
 * full error texts here, so the file itself stays free of wording.
 */
#include "base/json.h"
#include "core/remote/remote_address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace movri {
namespace {

// The cases are shared with the interface's check of the same addresses
// (ui/src/remoteAddress.test.ts): both must say the same of each.
TEST(RemoteAddress, ParsesTheTwoFormsAndNamesWhatIsWrong) {
  const std::map<std::string, std::string> messages = {
      {"blank", "远程地址前后不能有空白"},
      {"scheme", "远程地址须以 rfc2217:// 或 tcp:// 开头"},
      {"path", "远程地址不能带路径(/ 及其后的部分)"},
      {"query", "远程地址不能带查询部分(? 及其后的部分)"},
      {"fragment", "远程地址不能带片段(# 及其后的部分)"},
      {"host", "远程地址缺少主机名"},
      {"hostChars", "主机名含有不允许的字符"},
      {"ipv6", "IPv6 主机须写在方括号内"},
      {"close", "IPv6 主机缺少右方括号"},
      {"bracket", "方括号内不是 IPv6 地址"},
      {"port", "远程地址缺少端口号"},
      {"portRange", "端口号须是 1 到 65535 之间的整数"},
  };
  std::ifstream file(MOVRI_REMOTE_ADDRESSES);
  ASSERT_TRUE(file) << MOVRI_REMOTE_ADDRESSES;
  Json cases = Json::parse(file);
  // Without a lower bound, a file cut down to an empty list would pass with nothing checked.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    std::string text = c.at("address");
    auto address = parse_remote_address(text);
    if (c.contains("accepted")) {
      const auto& accepted = c.at("accepted");
      RemoteAddress expected{accepted.at("protocol") == "tcp" ? RemoteProtocol::tcp : RemoteProtocol::rfc2217,
                             accepted.at("host"), accepted.at("port")};
      EXPECT_TRUE(address.ok() && *address == expected) << text << ": " << (address ? "" : address.error());
      continue;
    }
    std::string problem = c.at("problem");
    std::string error = problem == "empty" ? "远程地址不能为空" : messages.at(problem) + ": " + text;
    EXPECT_EQ(address.ok() ? "" : address.error(), error) << text;
  }
}

}  // namespace
}  // namespace movri
