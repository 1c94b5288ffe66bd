/*
 * Pins down which texts parse_version turns into a VersionTriple, which give nullopt, and how the
 * triples compare.
 */
#include "update/lib/version.h"

#include <gtest/gtest.h>

namespace movri::update {
namespace {

TEST(ParseVersion, ReadsThreeUnsignedNumbers) {
  struct Case {
    const char* text;
    std::optional<VersionTriple> expected;
  };
  // One lower-case "v", outer whitespace, leading zeros and a plus sign are accepted. The largest
  // number is 2^64 - 1; one more gives nullopt instead of wrapping to 0.
  const Case cases[] = {
      {"1.2.3", VersionTriple{1, 2, 3}},
      {"v1.2.3", VersionTriple{1, 2, 3}},
      {"  1.2.3\t", VersionTriple{1, 2, 3}},
      {" v1.2.3 ", VersionTriple{1, 2, 3}},
      {"1.02.3", VersionTriple{1, 2, 3}},
      {"+1.2.+3", VersionTriple{1, 2, 3}},
      {"0.0.0", VersionTriple{0, 0, 0}},
      {"18446744073709551615.0.1", VersionTriple{18446744073709551615ull, 0, 1}},
      {"V1.2.3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-rc1", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.+.3", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"dev", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
}

// As text "1.2.10" sorts before "1.2.9", because '1' is less than '9'; as numbers 10 beats 9.
// Earlier parts decide first, so 2.0.0 is above 1.99.99.
TEST(ParseVersion, ComparesNumbersNotText) {
  EXPECT_GT(*parse_version("1.2.10"), *parse_version("1.2.9"));
  EXPECT_GT(*parse_version("1.3.0"), *parse_version("1.2.9"));
  EXPECT_GT(*parse_version("2.0.0"), *parse_version("1.99.99"));
  EXPECT_EQ(*parse_version("v1.2.9"), *parse_version("1.2.09"));
}

}  // namespace
}  // namespace movri::update
