// Rule files: what they answer, the checksums, and the errors they name by line.

#include "core/twins/twin_rules.h"
#include "core/tests/pty_test_support.h"
#include "core/twins/twin_bytes.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using movri::testing::bytes;

TEST(TwinChecksum, KnownValues) {
  struct Case {
    Checksum checksum;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {Checksum::crc16_modbus, bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}), bytes({0xc4, 0x0b})},
      {Checksum::crc16_modbus, bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0a}), bytes({0xc5, 0xcd})},
      {Checksum::crc16_modbus, "123456789", bytes({0x37, 0x4b})},  // the CRC-16/MODBUS check value 0x4B37
      {Checksum::xor_byte, bytes({0x01, 0x02, 0x07}), bytes({0x04})},
      {Checksum::sum_byte, bytes({0xf0, 0x20, 0x01}), bytes({0x11})},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_text(checksum_bytes(c.checksum, c.data)), hex_text(c.expected));
}

TEST(TwinRules, AnswerByPattern) {
  auto rules = read_rules(
      "# a small device\n"
      "window 64\n"
      "idle 20\n"
      "on \"AT\\r\" send \"OK\\r\\n\" after 5\n"
      "on 01 02 send 81 xor\n"
      "on /(.)\\x03\\x00\\x00\\x00\\x02../ send $1 03 04 00 2a 00 2b crc16\n"
      "on \"ATH\\r\" set dtr off break\n"
      "default send \"ERROR\\r\\n\"\n");
  ASSERT_TRUE(rules) << rules.error();
  EXPECT_EQ(rules->window, 64u);
  EXPECT_EQ(rules->idle_ms, 20);
  ASSERT_TRUE(rules->default_answer);
  EXPECT_EQ(answer_bytes(*rules->default_answer), "ERROR\r\n");

  struct Case {
    std::string window;
    std::size_t start, end;
    std::vector<TwinAction> actions;
    std::int64_t delay_ms;
  };
  std::string unit7 = bytes({0x07, 0x03, 0x00, 0x00, 0x00, 0x02, 0x0a, 0x0d});
  std::string answer7 = bytes({0x07, 0x03, 0x04, 0x00, 0x2a, 0x00, 0x2b});
  answer7 += checksum_bytes(Checksum::crc16_modbus, answer7);
  const Case cases[] = {
      {"xxAT\r", 2, 5, {{"OK\r\n", std::nullopt}}, 5},
      {bytes({0x00, 0x01, 0x02}), 1, 3, {{bytes({0x81, 0x81 ^ 0}), std::nullopt}}, 0},
      // . takes any byte, line ends too.
      {unit7, 0, 8, {{answer7, std::nullopt}}, 0},
      // The earliest match wins, whichever rule comes first in the file.
      {bytes({0x01, 0x02}) + "AT\r", 0, 2, {{bytes({0x81, 0x81}), std::nullopt}}, 0},
  };
  for (const auto& c : cases) {
    auto match = match_rules(*rules, c.window);
    ASSERT_TRUE(match) << quoted_text(c.window);
    EXPECT_EQ(match->start, c.start) << quoted_text(c.window);
    EXPECT_EQ(match->end, c.end) << quoted_text(c.window);
    EXPECT_EQ(match->actions, c.actions) << quoted_text(c.window);
    EXPECT_EQ(match->delay_ms, c.delay_ms);
  }
  EXPECT_FALSE(match_rules(*rules, "AT"));
  EXPECT_FALSE(match_rules(*rules, bytes({0x07, 0x03, 0x00, 0x00, 0x00, 0x02, 0x0a})));
  auto hang_up = match_rules(*rules, "\rATH\r");
  ASSERT_TRUE(hang_up);
  EXPECT_EQ(hang_up->actions, (std::vector<TwinAction>{{"", LineEvent{LineEventKind::dtr, false}},
                                                        {"", LineEvent{LineEventKind::break_sent, true}}}));
}

TEST(TwinRules, NamesTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"on \"A\" send \"B\"\nanswer 01\n", "line 2: 'answer' begins no statement (on, default, window or idle)"},
      {"on send 01\n", "line 1: on is followed by the bytes to answer"},
      {"on 01\n", "line 1: the rule does nothing: give it send, set or break"},
      {"on 01 send\n", "line 1: send is followed by no bytes"},
      {"on 01 send zz\n", "line 1: 'zz' is not a hex pair, a quoted text or a $N group"},
      {"on /(a)/ send $2\n", "line 1: '$2' names no group of the pattern (it has 1)"},
      {"on /(a/ send 01\n", "line 1: /(a/ is not a regular expression"},
      {"on /a send 01\n", "line 1: a regular expression begun with / has no closing /"},
      {"on 01 send 02 after soon\n", "line 1: 'soon' is not a number of milliseconds from 0 to 600000"},
      {"on 01 set cts on\n", "line 1: 'cts' is not a line a twin sets (dtr, rts or ri)"},
      {"on 01 set dtr\n", "line 1: set is followed by a line and on or off (set dtr on)"},
      {"window 0\n", "line 1: window is followed by a number of bytes from 1 to 65536"},
      {"idle -1\n", "line 1: idle is followed by milliseconds from 0 to 600000"},
      {"default 01\n", "line 1: default is followed by send and the bytes, or by silence"},
      {"\n\ndefault send 01 later\n", "line 3: 'later' is not a hex pair, a quoted text or a $N group"},
  };
  for (const auto& c : cases) {
    auto read = read_rules(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace movri
