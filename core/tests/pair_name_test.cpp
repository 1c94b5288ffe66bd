#include "core/pair_name.h"

#include <gtest/gtest.h>

#include <set>

namespace movri {
namespace {

TEST(PairName, GivenNamesAreCheckedThenLookedUp) {
  // std::less<> is what lets contains take a string_view directly.
  std::set<std::string, std::less<>> used{"vsp0", "bench"};
  auto in_use = [&](std::string_view name) { return used.contains(name); };
  struct Case {
    std::optional<std::string> wanted;
    std::string result;  // the name, or the error text
  };
  using namespace std::string_literals;
  for (const auto& [wanted, result] : std::vector<Case>{
           {{}, "vsp1"},
           {"line", "line"},
           {"  ", "  "},
           {"..", ".."},
           {"串口", "串口"},
           {"VSP0", "VSP0"},
           {"vsp0", "解析失败: 端口对名称已存在: vsp0"},
           {"", "解析失败: 非法端口对名称: "},
           {"a/b", "解析失败: 非法端口对名称: a/b"},
           {"a\\b", "解析失败: 非法端口对名称: a\\b"},
           {"a\0b"s, "解析失败: 非法端口对名称: a\0b"s},
           {"bench/", "解析失败: 非法端口对名称: bench/"},  // invalid before duplicate
       }) {
    auto name = choose_pair_name(wanted, in_use);
    EXPECT_EQ(name.ok() ? *name : name.error().text(), result);
  }
}

// A name becomes a link's file name, a row of a listing and a NAME=VALUE
// line: a control character there moves a terminal's cursor, starts an
// escape sequence or forges a line. The error shows the name escaped.
TEST(PairName, ControlCharactersAreRefused) {
  auto in_use = [](std::string_view name) { return name == "a\nb"; };
  using namespace std::string_literals;
  const std::string refused = "解析失败: 端口对名称含有控制字符: ";
  struct Case {
    std::string wanted;
    std::string shown;  // the name as the error shows it; empty when accepted
  };
  for (const auto& [wanted, shown] : std::vector<Case>{
           {"a\nb", "a\\nb"},
           {"x\r", "x\\r"},
           {"\ttab", "\\ttab"},
           {"esc\x1b[2J", "esc\\x1B[2J"},
           {"\x01", "\\x01"},
           {"\x1f", "\\x1F"},
           {"del\x7f", "del\\x7F"},
           {"c1\u0085next", "c1\\xC2\\x85next"},  // NEXT LINE
           {"csi\u009b", "csi\\xC2\\x9B"},
           {"nul\0and\n"s, "nul\\x00and\\n"},
           {"a/b\n", "a/b\\n"},   // before the other rules
           {"a\\b\n", "a\\\\b\\n"},  // a backslash doubled, so the escapes stay readable
           {"\u00a0nbsp", ""},  // U+00A0 follows the C1 range: printable
           {"\u00c2\u00a0", ""},
           {"é ü 串口", ""},
       }) {
    auto name = choose_pair_name(wanted, in_use);
    if (shown.empty())
      EXPECT_TRUE(name.ok()) << wanted;
    else
      EXPECT_EQ(name.ok() ? "accepted" : name.error().text(), refused + shown) << wanted;
  }
}

TEST(PairName, AutomaticNamesFillTheFirstGap) {
  // A number taken from the set's size (3) would clash with vsp3, and one past the highest would
  // give vsp4; the gap at 2 must win.
  std::set<std::string, std::less<>> used{"vsp0", "vsp1", "vsp3"};
  auto name = choose_pair_name({}, [&](std::string_view n) { return used.contains(n); });
  EXPECT_EQ(*name, "vsp2");
  EXPECT_EQ(*choose_pair_name({}, [](std::string_view) { return false; }), "vsp0");
}

}  // namespace
}  // namespace movri
