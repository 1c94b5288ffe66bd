/*
 * Checks how a pair gets its name: a wanted name is validated first and then looked up, and an
 * absent one becomes the first free vspN. The used names reach choose_pair_name only through a
 * predicate, so the tests run on a plain set with no folder or manager.
 */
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
