// The server side of RFC 2217, byte for byte: what a client sends, what
// reaches the port, which requests the server applies and what it answers.

#include "core/serving/rfc2217_server_session.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace movri {
namespace {

using namespace telnet;

using movri::testing::bytes;

// IAC SB COM-PORT-OPTION which value... IAC SE
std::string sub(std::initializer_list<int> body) {
  // The body goes in as given, so a caller must write a 0xff inside a value twice, as the escaped
  // rate below does.
  std::string out = bytes({iac, sb, com_port_option});
  out += bytes(body);
  out += bytes({iac, se});
  return out;
}

// The client offers the port option and binary in its own direction, and asks for binary in ours.
const std::string client_hello = bytes({iac, will, com_port_option, iac, will, binary, iac, do_, binary});

// Requests are what the session hands its caller to apply; replies are what it answers by itself.
// A set request therefore expects no reply here: its answer is built separately, from the value in
// force.
struct DecodeCase {
  const char* what;
  std::string from_client;  // after the client's hello
  std::string data;
  std::vector<PortRequest> requests;
  std::string replies;
};

TEST(Rfc2217ServerSession, DecodesDataRequestsAndAnswersAsTheProtocolAsks) {
  // Rates are four bytes, highest first: 0, 1, 0xc2, 0 is 65536 + 194 * 256 = 115200. In the
  // escaped rate each pair of 0xff counts as one byte, leaving 0, 0, 0xff, 0xff, which is 65535.
  const std::vector<DecodeCase> cases = {
      {"data with a doubled IAC", bytes({'a', iac, iac, 'b', 0}), bytes({'a', 0xff, 'b', 0}), {}, ""},
      {"a rate", sub({set_baudrate, 0, 1, 0xc2, 0}), "", {{set_baudrate, 115200}}, ""},
      {"a rate with an escaped 0xff", sub({set_baudrate, 0, 0, 0xff, 0xff, 0xff, 0xff}), "", {{set_baudrate, 0xffff}}, ""},
      {"data size, parity, stop size, flow",
       sub({set_datasize, 7}) + sub({set_parity, 3}) + sub({set_stopsize, 2}) + sub({set_control, 3}),
       "",
       {{set_datasize, 7}, {set_parity, 3}, {set_stopsize, 2}, {set_control, 3}},
       ""},
      {"DTR, RTS and a break", sub({set_control, dtr_on}) + sub({set_control, rts_off}) + sub({set_control, break_on}),
       "", {{set_control, dtr_on}, {set_control, rts_off}, {set_control, break_on}}, ""},
      {"a purge between data", bytes({'x'}) + sub({purge_data, purge_both}) + bytes({'y'}), "xy",
       {{purge_data, purge_both}}, ""},
      {"the modem mask is answered at once", sub({11, 0x30}), "", {}, sub({111, 0x30})},
      {"the line mask is answered at once", sub({10, 0}), "", {}, sub({110, 0})},
      {"a signature asked", sub({0}), "", {}, sub({100, 'M', 'o', 'v', 'r', 'i', ' ', 'V', 'S', 'P'})},
      {"flow suspend and resume", sub({8}) + sub({9}), "", {}, sub({108}) + sub({109})},
      {"an unknown option is refused", bytes({iac, will, 24, iac, do_, 31}), "", {},
       bytes({iac, dont, 24, iac, wont, 31})},
      {"echo is taken", bytes({iac, do_, echo}), "", {}, bytes({iac, will, echo})},
      {"an unknown port command has no answer", sub({42, 1}), "", {}, ""},
  };
  for (const auto& c : cases) {
    // A fresh session for each case keeps negotiated options and masks from leaking into the next.
    Rfc2217ServerSession session;
    session.greeting();
    std::string data, replies;
    std::vector<PortRequest> requests;
    session.decode(client_hello, data, requests, replies);
    // The client's COM-PORT-OPTION is taken, its binary answers ours.
    EXPECT_EQ(replies, bytes({iac, do_, com_port_option})) << c.what;
    // decode appends to its outputs, so the hello's reply must go before the case's own bytes are
    // compared. Requests are not cleared: one made by the hello would fail the comparison below.
    data.clear();
    replies.clear();
    // Split anywhere: one byte at a time gives the same.
    for (char byte : c.from_client) session.decode(std::span<const char>(&byte, 1), data, requests, replies);
    // The session has to remember a half-read command between calls, as every IAC arrived apart
    // from the byte that gives it meaning.
    EXPECT_EQ(data, c.data) << c.what;
    EXPECT_EQ(requests, c.requests) << c.what;
    EXPECT_EQ(replies, c.replies) << c.what;
  }
}

TEST(Rfc2217ServerSession, AnswersCarryTheValueInForce) {
  struct Case {
    std::uint8_t command;
    std::uint32_t value;
    std::string answer;
  };
  // An answer's command is the request's plus 100. 9600 is 0x2580, hence 0, 0, 0x25, 0x80; in
  // 0xff00ff both 0xff bytes are doubled on the wire.
  const std::vector<Case> cases = {
      {set_baudrate, 9600, sub({101, 0, 0, 0x25, 0x80})},
      {set_baudrate, 0xff00ff, sub({101, 0, 0xff, 0xff, 0, 0xff, 0xff})},
      {set_datasize, 7, sub({102, 7})},
      {set_parity, 2, sub({103, 2})},
      {set_stopsize, 1, sub({104, 1})},
      {set_control, rts_on, sub({105, rts_on})},
      {purge_data, purge_received, sub({112, purge_received})},
  };
  // The cast prints the command as a number; a std::uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(Rfc2217ServerSession::answer(c.command, c.value), c.answer) << int(c.command);
}

TEST(Rfc2217ServerSession, DataForTheClientHasEveryIacDoubled) {
  std::string out;
  // A single 0xff would be read by the client as the start of a command, so four bytes become six.
  Rfc2217ServerSession::encode(bytes({1, iac, iac, 2}), out);
  EXPECT_EQ(out, bytes({1, iac, iac, iac, iac, 2}));
}

TEST(Rfc2217ServerSession, ToldModemStateFollowsTheMaskWithWhatChanged) {
  Rfc2217ServerSession session;
  std::string data, replies;
  std::vector<PortRequest> requests;
  // Nothing is told before the client has enabled the option.
  EXPECT_EQ(session.modem_state(modem_cts), "");
  // No greeting was made here: the client's hello alone is enough to enable the option.
  session.decode(client_hello, data, requests, replies);
  struct Step {
    const char* what;
    std::string from_client;
    std::uint8_t lines;
    std::string told;
  };
  // The steps share one session, so their order matters. The high four bits are the lines and the
  // low four what changed: DSR and DCD rising adds 0x02 and 0x08, and a ring's end adds 0x04,
  // giving 0xb4. A ring's beginning sets no change bit. Mask 0x11 leaves CTS and its change, so
  // CTS falling is told as 0x01 although DCD is still up.
  const std::vector<Step> steps = {
      {"the first state", "", modem_cts, sub({107, modem_cts})},
      {"unchanged", "", modem_cts, ""},
      {"DSR and DCD rise", "", modem_cts | modem_dsr | modem_dcd, sub({107, modem_cts | modem_dsr | modem_dcd | 0x0a})},
      {"a ring begins", "", modem_cts | modem_dsr | modem_dcd | modem_ri, sub({107, 0xf0})},
      {"it ends: the trailing edge", "", modem_cts | modem_dsr | modem_dcd, sub({107, 0xb4})},
      {"CTS and its change only in the mask: DSR falls unseen", sub({11, 0x11}), modem_cts | modem_dcd, ""},
      {"CTS falls", "", modem_dcd, sub({107, 0x01})},
  };
  for (const auto& step : steps) {
    replies.clear();
    session.decode(step.from_client, data, requests, replies);
    EXPECT_EQ(session.modem_state(step.lines), step.told) << step.what;
  }
  // Asked for, the lines as they stand under the mask.
  replies.clear();
  // Mask 0x11 still holds, so the raised DCD stays hidden, and the fall of CTS was already told:
  // nothing is left but 0x00.
  session.decode(sub({notify_modemstate}), data, requests, replies);
  EXPECT_EQ(replies, sub({107, 0x00}));
}

}  // namespace
}  // namespace movri
