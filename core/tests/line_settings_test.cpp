/*
 * Sets serial attributes on real pseudo-terminals through termios and checks how they are read
 * back as line settings. Further tests work on hand-built settings without a terminal: which
 * differences between two sides are reported, how many bits one byte takes on the line, and how
 * the settings look as JSON. Settings the terminal does not report stay absent, and the
 * comparisons, bit counts and JSON each have a rule for that.
 */
#include "base/unique_fd.h"
#include "core/pty/line_settings.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

namespace movri {
namespace {

struct Terminal {
  UniqueFd master;
  UniqueFd slave;
};

Terminal open_terminal() {
  int master = -1, slave = -1;
  // A fatal assertion cannot be used in a function that returns a value. If openpty fails, both
  // descriptors stay -1 and the caller's tcgetattr assertion ends the test.
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  return {UniqueFd(master), UniqueFd(slave)};
}

struct SettingsCase {
  speed_t speed;
  std::uint32_t baud;
  tcflag_t cflag_on;
  tcflag_t iflag_on;
  std::uint8_t stop_bits;
  bool rts_cts;
  bool xon_xoff;
};

TEST(LineSettings, WhatAProgramSetsOnItsSideIsReadAtBothEnds) {
  // IXOFF alone is enough for xon_xoff to be true, as the last row shows; it does not take both
  // flags.
  const SettingsCase cases[] = {
      {B300, 300, 0, 0, 1, false, false},
      {B9600, 9600, CSTOPB, 0, 2, false, false},
      {B115200, 115200, CRTSCTS, 0, 1, true, false},
      {B4000000, 4000000, 0, IXON | IXOFF, 1, false, true},
      {B57600, 57600, 0, IXOFF, 1, false, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.baud);
    Terminal terminal = open_terminal();
    termios wanted{};
    ASSERT_EQ(::tcgetattr(terminal.slave.get(), &wanted), 0);
    ::cfmakeraw(&wanted);
    ::cfsetispeed(&wanted, each.speed);
    ::cfsetospeed(&wanted, each.speed);
    wanted.c_cflag |= each.cflag_on | CS7 | PARENB;
    // Added after cfmakeraw, which clears IXON and would otherwise undo the request.
    wanted.c_iflag |= each.iflag_on;
    ASSERT_EQ(::tcsetattr(terminal.slave.get(), TCSANOW, &wanted), 0);

    // Both ends of a pseudo-terminal answer with the same attributes, so the master must show what
    // was set through the slave.
    for (int fd : {terminal.slave.get(), terminal.master.get()}) {
      auto read = read_pty_line_settings(fd);
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->baud_in, each.baud);
      EXPECT_EQ(read->baud_out, each.baud);
      EXPECT_EQ(read->stop_bits, each.stop_bits);
      EXPECT_EQ(read->rts_cts, each.rts_cts);
      EXPECT_EQ(read->xon_xoff, each.xon_xoff);
#ifdef __linux__
      // The program asked for 7 data bits and even parity; the pty driver keeps neither.
      EXPECT_FALSE(read->data_bits);
      EXPECT_FALSE(read->parity);
#endif
    }
  }
}

TEST(LineSettings, AClosedDescriptorIsAnIoError) {
  auto read = read_pty_line_settings(-1);
  ASSERT_FALSE(read);
  // Finding the prefix at position 0 means the text starts with it; the system's own wording after
  // it is left open.
  EXPECT_EQ(read.error().text().rfind("IO 错误: ", 0), 0u) << read.error().text();
}

TEST(LineSettings, MismatchNamesEachDifferingSetting) {
  LineSettings a{9600, 9600, {}, {}, 1, false, false};
  EXPECT_TRUE(line_mismatch(a, a).empty());
  LineSettings b = a;
  // Both directions change, yet the result below holds "baud" once.
  b.baud_in = b.baud_out = 115200;
  b.stop_bits = 2;
  b.xon_xoff = true;
  EXPECT_EQ(line_mismatch(a, b), (std::vector<std::string>{"baud", "stop_bits", "flow_control"}));
  // Data bits and parity count only where both sides report them.
  LineSettings framed = a;
  framed.data_bits = 7;
  framed.parity = Parity::even;
  // Here a reports neither data bits nor parity, so the values in framed have nothing to differ
  // from.
  EXPECT_TRUE(line_mismatch(a, framed).empty());
  LineSettings other = framed;
  other.data_bits = 8;
  other.parity = Parity::none;
  EXPECT_EQ(line_mismatch(framed, other), (std::vector<std::string>{"data_bits", "parity"}));
}

TEST(LineSettings, BitsPerByteAndJsonShape) {
  LineSettings settings{9600, 9600, {}, {}, 1, true, false};
  EXPECT_EQ(bits_per_byte(settings), 10u);  // 8N1 where data bits and parity are not reported
  EXPECT_EQ(to_json(settings).dump(),
            R"({"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,"stop_bits":1,"rts_cts":true,"xon_xoff":false})");
  settings.data_bits = 7;
  settings.parity = Parity::even;
  settings.stop_bits = 2;
  // One start bit, 7 data bits, one parity bit and 2 stop bits make 11.
  EXPECT_EQ(bits_per_byte(settings), 11u);
  EXPECT_EQ(to_json(settings)["parity"], "even");
}

}  // namespace
}  // namespace movri
