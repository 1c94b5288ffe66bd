/*
 * Pins down the edges of the text helpers, with raw byte escapes for input that is not valid
 * UTF-8.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

TEST(Text, BlankMeansOnlyUnicodeWhiteSpace) {
  for (std::string_view blank : {"", " ", "\t\n\r\v\f", "\u00a0\u2003\u3000\u2028", "\u0085"})
    EXPECT_TRUE(is_blank(blank)) << blank;
  using namespace std::string_view_literals;
  // The zero-width space U+200B lacks the White_Space property, and the sv suffix keeps the NUL as
  // a one-character text instead of an empty one.
  for (std::string_view text : {"a"sv, " a "sv, "\u200b"sv, "\xff"sv, "\0"sv})
    EXPECT_FALSE(is_blank(text)) << text;
}

TEST(Text, LossyUtf8ReplacesInvalidBytes) {
  EXPECT_EQ(lossy_utf8("/home/ü/vsp0-a"), "/home/ü/vsp0-a");
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\uFFFD" "b");
  EXPECT_EQ(lossy_utf8("\xc0\xaf"), "\uFFFD\uFFFD");      // overlong "/"
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
}

}  // namespace
}  // namespace movri
