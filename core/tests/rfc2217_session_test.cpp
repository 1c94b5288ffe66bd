/*
 * Drives an Rfc2217Session purely through strings: events at the link and bytes from the server go
 * in, and the telnet bytes it appends to an output string are compared with commands built here.
 * Most tests start from a session whose server has already accepted the option, because nothing
 * for the option goes out before that. The session remembers what it last sent, so the steps
 * within a case depend on their order.
 */
#include "core/remote/rfc2217_session.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace movri {
namespace {

using namespace telnet;

using movri::testing::bytes;

// One COM-PORT-OPTION command of the client.
std::string command(int which, std::initializer_list<int> value) {
  // Value bytes are not escaped here, so an expected value must not contain 255, which telnet
  // would need doubled.
  std::string out = bytes({iac, sb, com_port_option, which});
  for (int byte : value) out.push_back(static_cast<char>(byte));
  return out + bytes({iac, se});
}

// A new connection of the session, whose server takes the option.
void connect(Rfc2217Session& session) {
  // The order is that of a real connection: open starts it afresh, the greeting is produced, then
  // the server's DO makes accepted true. Calling this again on the same session is how a reconnect
  // is played.
  session.open();
  session.greeting();
  std::string data, out;
  session.from_server(bytes({iac, do_, com_port_option}), data, out);
  EXPECT_TRUE(session.accepted());
}

Rfc2217Session accepted_session() {
  Rfc2217Session session;
  connect(session);
  return session;
}

LineSettings line(std::uint32_t baud, bool rts_cts = false) {
  LineSettings settings;
  settings.baud_in = settings.baud_out = baud;
  settings.rts_cts = rts_cts;
  return settings;
}

const LineSettings at_9600 = line(9600);
const LineSettings at_115200 = line(115200);
const LineSettings at_115200_rtscts = line(115200, true);

// 9600, one stop bit, no flow control; 115200 alike.
const std::string all_at_9600 =
    command(set_baudrate, {0, 0, 0x25, 0x80}) + command(set_stopsize, {1}) + command(set_control, {1});
// The rate travels as four bytes, high byte first: 0x0001c200 is 115200, as 0x00002580 above is
// 9600.
const std::string all_at_115200 =
    command(set_baudrate, {0, 0x01, 0xc2, 0x00}) + command(set_stopsize, {1}) + command(set_control, {1});

TEST(Rfc2217Session, TheProgramsSettingsGoOutOnceItChangedThem) {
  struct Step {
    enum { settings, reconnect } kind;
    LineSettings now{};
    bool connected = true;
    std::optional<std::uint32_t> frame{};
    std::string out{};
  };
  struct Case {
    std::string label;
    std::vector<Step> steps;
  };
  using S = Step;
  // Data size and parity are sent only in the case that supplies a frame: CS7 | PARENB becomes 7
  // and 3. Elsewhere the three commands for rate, stop bits and control make up the full set.
  const std::vector<Case> cases = {
      {"the settings the link was made with leave the remote port alone",
       {{S::settings, at_9600}, {S::settings, at_9600}}},
      {"a change sends them all, then only what changes",
       {{S::settings, at_115200, true, {}, all_at_115200},
        {S::settings, at_115200},
        {S::settings, at_115200_rtscts, true, {}, command(set_control, {3})}}},
      {"a new connection gets them all, even back at the first settings",
       {{S::settings, at_115200, true, {}, all_at_115200},
        {S::reconnect},
        {S::settings, at_9600, true, {}, all_at_9600}}},
      {"a change while not connected is noted and sent once connected",
       {{S::settings, at_115200, false}, {S::settings, at_9600, true, {}, all_at_9600}}},
      {"a supervised program's frame counts as a change",
       {{S::settings, at_9600, true, CS7 | PARENB,
         command(set_baudrate, {0, 0, 0x25, 0x80}) + command(set_datasize, {7}) + command(set_parity, {3}) +
             command(set_stopsize, {1}) + command(set_control, {1})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rfc2217Session session = accepted_session();
    session.set_created_with(at_9600);
    for (const Step& step : c.steps) {
      if (step.kind == Step::reconnect) {
        connect(session);
        // What was asked of the previous server must not count for the new one, or unchanged
        // settings would be held back from it.
        EXPECT_FALSE(session.asked().has_value());
        continue;
      }
      std::string out;
      // While connected is false the output stays empty, yet the change is remembered: 115200 seen
      // then makes the later 9600 go out, although it equals the settings at creation.
      session.settings(step.now, step.frame, step.connected, out);
      EXPECT_EQ(out, step.out);
    }
  }
}

TEST(Rfc2217Session, SideAsLinesAndBreaksBecomeSetControl) {
  auto lines = [](bool dtr, bool rts, std::uint32_t breaks_at_b) {
    ModemLines lines;
    lines[LineSide::a].dtr = dtr;
    lines[LineSide::a].rts = rts;
    lines[LineSide::b].counts.brk = breaks_at_b;
    return lines;
  };
  struct Step {
    ModemLines now;
    std::string out;
  };
  // The first change sends both lines, so RTS off goes out although RTS never moved; after that
  // only a line that differs is sent. A break is a rise in B's count: 0 to 1 gives one on and off
  // pair, and the last step, still at 1, gives none.
  const std::vector<Step> steps = {
      {lines(false, false, 0), ""},  // a line's start: the remote port's lines stay as they were
      {lines(true, false, 0), command(set_control, {dtr_on}) + command(set_control, {rts_off})},
      {lines(true, false, 0), ""},
      {lines(true, true, 0), command(set_control, {rts_on})},
      {lines(true, true, 1), command(set_control, {break_on}) + command(set_control, {break_off})},
      {lines(false, false, 1), command(set_control, {dtr_off}) + command(set_control, {rts_off})},
  };
  Rfc2217Session session = accepted_session();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::string out;
    session.lines(steps[i].now, out);
    EXPECT_EQ(out, steps[i].out) << "step " << i;
  }
}

TEST(Rfc2217Session, BreaksSentBeforeTheConnectionGoNowhere) {
  ModemLines lines;
  lines[LineSide::b].counts.brk = 3;
  Rfc2217Session session = accepted_session();
  // Takes the count of 3 as already dealt with, so the lines call below finds no new break to
  // send.
  session.breaks_seen(lines);
  std::string out;
  session.lines(lines, out);
  EXPECT_EQ(out, "");
}

TEST(Rfc2217Session, AFlushBecomesPurgeData) {
  struct Case {
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {TIOCPKT_FLUSHREAD, command(purge_data, {purge_received})},
      {TIOCPKT_FLUSHWRITE, command(purge_data, {purge_transmit})},
      {TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE, command(purge_data, {purge_both})},
      {TIOCPKT_STOP, ""},
      {TIOCPKT_START, ""},
  };
  Rfc2217Session session = accepted_session();
  for (const auto& c : cases) {
    // A fresh string for each status keeps one purge from hiding in the next comparison; stop and
    // start must leave it empty.
    std::string out;
    session.flushed(static_cast<std::uint8_t>(c.status), out);
    EXPECT_EQ(out, c.out) << "status " << c.status;
  }
}

TEST(Rfc2217Session, NothingForTheOptionBeforeTheServerTookIt) {
  Rfc2217Session session;
  session.set_created_with(at_9600);
  session.open();
  EXPECT_FALSE(session.greeting().empty());
  // All three calls append to this one string, so a single check covers them. Each carries
  // something an accepted session would send: a flush, DTR raised, and a rate other than the one
  // at creation.
  std::string out;
  session.flushed(TIOCPKT_FLUSHREAD, out);
  ModemLines lines;
  lines[LineSide::a].dtr = true;
  session.lines(lines, out);
  session.settings(at_115200, std::nullopt, true, out);
  EXPECT_EQ(out, "");
  std::string data, replies;
  session.from_server(bytes({iac, dont, com_port_option}), data, replies);
  // A refusal is still an answer, which keeps it distinct from a server that stays silent.
  EXPECT_TRUE(session.answered());
  EXPECT_FALSE(session.accepted());
}

TEST(Rfc2217Session, ReportsTheServersModemLinesAndWhatItsPortTook) {
  Rfc2217Session session = accepted_session();
  EXPECT_EQ(session.modem(), std::nullopt);
  std::string data, out;
  // Only the high half of 0xb3 is reported: 0x80, 0x20 and 0x10 are DCD, DSR and CTS, while the
  // low 3 marks changes and is dropped.
  session.from_server(bytes({iac, sb, com_port_option, server_offset + notify_modemstate, 0xb3, iac, se}), data, out);
  EXPECT_EQ(session.modem(), std::optional<std::uint8_t>(modem_dcd | modem_dsr | modem_cts));
  // A server's reply carries the client's command code plus server_offset. The x after the closing
  // IAC SE must come out as data, with none of the option's bytes.
  session.from_server(bytes({iac, sb, com_port_option, server_offset + set_baudrate, 0, 0, 0x25, 0x80, iac, se}) + "x",
                      data, out);
  EXPECT_EQ(data, "x");
  ASSERT_TRUE(session.confirmed().has_value());
  EXPECT_EQ(session.confirmed()->baud, std::optional<std::uint32_t>(9600));
}

}  // namespace
}  // namespace movri
