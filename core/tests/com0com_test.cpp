/*
 * Checks the com0com helpers on a platform where the driver cannot run. Ids are parsed into pair
 * numbers and port parameters are split between the two ends, with no device involved. The calls
 * that would reach the driver are expected to give fixed answers instead, most of them errors
 * naming Windows as the one supported platform.
 */
#include "core/com0com/com0com.h"
#include "core/com0com/driver_fix.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

TEST(Com0comId, ParsesUnsigned32BitNumbers) {
  struct Case {
    std::string id;
    std::optional<std::uint32_t> number;
  };
  // A leading plus sign and leading zeros are accepted, so three of these ids give 7. The limit is
  // that of 32 bits: 4294967295 parses, while 4294967296 is refused instead of wrapping round to
  // 0. The prefix is matched with its case.
  for (const auto& [id, number] : std::vector<Case>{{"com0com-7", 7},
                                                    {"com0com-+7", 7},
                                                    {"com0com-007", 7},
                                                    {"com0com-4294967295", 4294967295u},
                                                    {"com0com-", {}},
                                                    {"com0com-+", {}},
                                                    {"com0com-x7", {}},
                                                    {"com0com-7x", {}},
                                                    {"com0com--7", {}},
                                                    {"com0com-++7", {}},
                                                    {"com0com- 7", {}},
                                                    {"com0com-4294967296", {}},
                                                    {"com0com-99999999999", {}},
                                                    {"Com0com-7", {}},
                                                    {"pty-vsp0", {}}}) {
    auto parsed = parse_com0com_id(id);
    if (number) {
      ASSERT_TRUE(parsed.ok()) << id;
      EXPECT_EQ(*parsed, *number) << id;
    } else {
      ASSERT_FALSE(parsed.ok()) << id;
      // The message repeats the whole id, prefix included, not just the part that failed to parse.
      EXPECT_EQ(parsed.error(), "不是 com0com 端口对: " + id);
    }
  }
}

TEST(Com0comParams, ScopeDecidesWhichPortGetsThem) {
  PortParams params{{"EmuBR", "yes"}, {"cts", "rrts"}};
  // The first of the returned pair is for port a, the second for port b; a port outside the scope
  // gets an empty list.
  EXPECT_EQ(split_by_scope(ParamScope::a, params), std::make_pair(params, PortParams{}));
  EXPECT_EQ(split_by_scope(ParamScope::b, params), std::make_pair(PortParams{}, params));
  EXPECT_EQ(split_by_scope(ParamScope::both, params), std::make_pair(params, params));
}

TEST(Com0comDriver, FixedAnswersWithoutTheDriver) {
  EXPECT_TRUE(com0com_pairs().empty());
  EXPECT_EQ(com0com_apply_params(3, {}, {}).error().text(), "provider 不可用: com0com 仅支持 Windows 平台");
  EXPECT_EQ(com0com_remove_pair(3).error().text(), "provider 不可用: com0com 仅支持 Windows 平台");
  EXPECT_EQ(fix_driver().error().text(), "provider 不可用: com0com 仅支持 Windows 平台");
  EXPECT_EQ(install_driver().error(), "com0com 仅支持 Windows 平台");
  // The second pass shows that having asked once does not change the answer.
  for (int call = 0; call < 2; ++call) {
    DriverHealth health = driver_health();
    EXPECT_FALSE(health.secure_boot.has_value());
    EXPECT_EQ(health.com0com_devices, 0u);
    EXPECT_FALSE(health.worst_problem.has_value());
    EXPECT_FALSE(health.signature_blocked);
  }
}

}  // namespace
}  // namespace movri
