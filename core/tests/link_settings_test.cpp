/*
 * Checks that a pseudo-terminal's settings reach an RFC 2217 session when they change, and that
 * unchanged ones send nothing. The test changes the rate through the slave and the frame through
 * PairLines, calling tell_link_settings after each. Results are read from the bytes added to out
 * and from what the session last asked for.
 */
#include "base/unique_fd.h"
#include "core/lines/pair_lines.h"
#include "core/remote/link_settings.h"
#include "core/remote/telnet_constants.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <span>
#include <string>

namespace movri {
namespace {

using namespace telnet;

// A session on a new connection whose server took the option, told the
// settings of the terminal as it was made.
Rfc2217Session accepted_session(int master) {
  Rfc2217Session session;
  // Comes before the session opens, so the first tell_link_settings in the test finds nothing new
  // to send.
  tell_created_settings(master, session);
  session.open();
  session.greeting();
  std::string data, out;
  // The server's answer IAC DO with the option's number, which makes the session count as
  // accepted.
  const char will[] = {static_cast<char>(iac), static_cast<char>(do_), static_cast<char>(com_port_option)};
  session.from_server(std::span<const char>(will, sizeof will), data, out);
  EXPECT_TRUE(session.accepted());
  return session;
}

TEST(LinkSettings, HandsTheSessionTheTerminalsSettingsAndTheSupervisedFrame) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd master_fd(master), slave_fd(slave);
  Rfc2217Session session = accepted_session(master);
  PairLines lines;

  std::string out;
  tell_link_settings(master, &lines, true, session, out);
  EXPECT_EQ(out, "") << "the settings the link was made with are not sent";

  termios attributes{};
  ASSERT_EQ(::tcgetattr(slave, &attributes), 0);
  ::cfsetspeed(&attributes, B115200);
  // Both ends share one set of terminal settings, so a rate set on the slave is read through the
  // master.
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &attributes), 0);
  tell_link_settings(master, &lines, true, session, out);
  EXPECT_NE(out, "");
  ASSERT_TRUE(session.asked());
  EXPECT_EQ(session.asked()->baud, 115200u);

  // A Linux pseudo-terminal keeps CS8 without parity whatever a program sets, so seven data bits
  // can reach the session only through PairLines.
  lines.set_frame(LineSide::a, CS7 | PARENB);
  tell_link_settings(master, &lines, true, session, out);
  ASSERT_TRUE(session.asked());
  EXPECT_EQ(session.asked()->data_size, 7);

  // Earlier calls left bytes in out, which would hide whether this one adds any.
  out.clear();
  tell_link_settings(-1, &lines, true, session, out);
  EXPECT_EQ(out, "") << "a terminal that cannot be read tells nothing";
}

}  // namespace
}  // namespace movri
