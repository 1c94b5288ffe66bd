/*
 * Checks how make_remote_serial_state tells two differences apart: mismatch sets the confirmed
 * settings against the local side, refused sets them against what was asked. A table varies the
 * three inputs and compares both lists, and a last state checks how confirmed codes come out in
 * JSON.
 */
#include "core/remote/remote_serial_state.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

// Data bits and parity stay unset, so a confirmed frame of 7 and 3 has nothing to differ from.
LineSettings line(std::uint32_t baud, std::uint8_t stop_bits = 1) {
  return LineSettings{baud, baud, std::nullopt, std::nullopt, stop_bits, false, false};
}

TEST(RemoteSerialState, MismatchAgainstTheProgramRefusedAgainstWhatWasAsked) {
  struct Case {
    std::string label;
    LineSettings local;
    std::optional<ComPortSettings> asked;
    std::optional<ComPortSettings> confirmed;
    std::vector<std::string> mismatch;
    std::vector<std::string> refused;
  };
  // With 57600 local, 9600 asked and 9600 confirmed, baud is a mismatch but not refused. Without
  // an ask nothing is refused, and a local rate of 0 fills neither list although 9600 is
  // confirmed.
  const std::vector<Case> cases = {
      {"nothing answered yet", line(115200), com_port_settings(line(115200)), std::nullopt, {}, {}},
      {"taken as asked", line(115200), com_port_settings(line(115200)), ComPortSettings{115200, {}, {}, 1, 1}, {}, {}},
      {"a rate the port cannot do", line(4000000), com_port_settings(line(4000000)),
       ComPortSettings{9600, {}, {}, 1, 1}, {"baud"}, {"baud"}},
      {"the program changed it since", line(57600), com_port_settings(line(9600)), ComPortSettings{9600, {}, {}, 1, 1},
       {"baud"}, {}},
      {"a hangup asks no rate", line(0), com_port_settings(line(0)), ComPortSettings{9600, {}, {}, 1, 1}, {}, {}},
      {"one and a half stop bits for one", line(9600), com_port_settings(line(9600)),
       ComPortSettings{9600, {}, {}, 3, 1}, {"stop_bits"}, {"stop_bits"}},
      {"a frame the program's side does not report", line(9600), com_port_settings(line(9600)),
       ComPortSettings{9600, 7, 3, 1, 1}, {}, {}},
      {"a new connection's answers before anything was sent again", line(9600), std::nullopt,
       ComPortSettings{19200, {}, {}, {}, {}}, {"baud"}, {}},
  };
  for (const auto& c : cases) {
    SerialState state = make_remote_serial_state("rfc2217-lab", c.local, c.asked, c.confirmed);
    EXPECT_EQ(state.a, c.local) << c.label;
    EXPECT_EQ(state.b.has_value(), c.confirmed.has_value()) << c.label;
    EXPECT_EQ(state.mismatch, c.mismatch) << c.label;
    EXPECT_EQ(state.refused, c.refused) << c.label;
    EXPECT_TRUE(state.remote);
    EXPECT_FALSE(state.pacing);
  }
  // Code 3 reads differently by field: even parity, RTS/CTS on, and stop bits shown as 1, though
  // the table counts a confirmed 3 against one stop bit as a mismatch.
  SerialState framed = make_remote_serial_state("rfc2217-lab", line(9600), std::nullopt, ComPortSettings{9600, 7, 3, 3, 3});
  EXPECT_EQ(to_json(*framed.b).dump(),
            R"({"baud_in":9600,"baud_out":9600,"data_bits":7,"parity":"even","stop_bits":1,"rts_cts":true,"xon_xoff":false})");
}

}  // namespace
}  // namespace movri
