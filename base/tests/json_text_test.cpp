/*
 * Pins the depth limit of read_json from both sides: 64 levels parse, 65 and far more are refused
 * with the depth message, and empty text gets the parser's own message.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

// nested(2) is "[[]]": balanced, so depth is the only reason to refuse it.
std::string nested(int levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonText, ReadsDocumentsUpTo64LevelsDeep) {
  auto deepest = read_json(nested(64));
  ASSERT_TRUE(deepest.ok()) << deepest.error();
  EXPECT_TRUE(deepest->is_array());
  auto object = read_json(R"( {"b":1,"a":[2]} )");
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object->dump(), R"({"b":1,"a":[2]})");  // member order kept
}

TEST(JsonText, RefusesDeeperDocumentsAndMalformedText) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {nested(65), "the JSON is nested deeper than 64 levels"},
      {nested(50000), "the JSON is nested deeper than 64 levels"},
      {std::string(200000, '['), "the JSON is nested deeper than 64 levels"},
      {[] {
         std::string deep;
         // Nothing is closed here, yet the depth error is expected: the 65th opening brace stops
         // the reader before it can reach the missing ends.
         for (int i = 0; i < 100; ++i) deep += R"({"a":)";
         return deep;
       }(),
       "the JSON is nested deeper than 64 levels"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    auto read = read_json(c.text);
    ASSERT_FALSE(read.ok()) << c.text.substr(0, 40);
    // Searched for as a part, since the parser's message also carries the position of the error.
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace movri
