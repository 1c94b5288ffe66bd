// Each side's line settings as a pair reports them, and that reading them
// leaves the programs on the sides as they were.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

namespace movri {
namespace {

using namespace movri::testing;

// Declaration order matters: pair is made by calling manager, so manager has to be constructed
// before it, and home outlives both.
struct SerialStateTest : ::testing::Test {
  TempHome home;
  PairManager manager;
  PairRecord pair = manager.create_pair({ProviderKind::pty, {}, {}, {}}).value();
};

TEST_F(SerialStateTest, ReadingTheSettingsLeavesCanonicalAndRawReadersAsTheyWere) {
  struct Case {
    const char* mode;
    bool canonical;
    std::string read_at_b;   // what the program at B reads
    std::string echoed_to_a;  // what its line discipline echoes back to A
  };
  const Case cases[] = {
      {"canonical", true, "ac\n", "ab\b \bc\r\n"},  // the erase was applied, the line echoed
      {"raw", false, "ab\x7f" "c\n", ""},
  };
  UniqueFd side_a = open_port(pair.port_a);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.mode);
    UniqueFd side_b(::open(pair.port_b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(set_terminal_mode(side_b.get(), each.canonical));

    auto states = manager.serial_states();
    ASSERT_EQ(states.size(), 1u);
    ASSERT_TRUE(states[0].b);
    EXPECT_EQ(states[0].b->baud_out, 19200u);

    write_all(side_a.get(), "ab\x7f" "c\n");
    for (int i = 0; i < 3; ++i) manager.serial_states();  // read again while the line is processed
    EXPECT_EQ(read_for(side_b.get(), each.read_at_b.size(), 2s), each.read_at_b);
    EXPECT_EQ(read_available(side_a.get(), 200ms), each.echoed_to_a);
    EXPECT_EQ(read_available(side_b.get(), 100ms), "") << "a canonical reader gets whole lines only";
  }
}

// First both sides of a live pair are readable and agree; then a state is built with side A
// missing. B's 9600 has nothing to be compared with, so mismatch stays empty and A is written as
// null.
TEST_F(SerialStateTest, ASideThatCannotBeReadIsNullAndNoMismatch) {
  auto states = manager.serial_states();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].id, pair.id);
  ASSERT_TRUE(states[0].a && states[0].b);
  EXPECT_TRUE(states[0].mismatch.empty());
  EXPECT_FALSE(states[0].pacing);

  auto absent = make_serial_state("pty-x", std::nullopt, LineSettings{9600, 9600, {}, {}, 1, false, false}, true);
  EXPECT_TRUE(absent.mismatch.empty());
  EXPECT_EQ(to_json(absent).dump(),
            R"({"id":"pty-x","a":null,"b":{"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,)"
            R"("stop_bits":1,"rts_cts":false,"xon_xoff":false},"mismatch":[],"pacing":true})");
  // The new pacing value has to show both in the returned state and in a later serial_states()
  // call, while an unknown id gives an error.
  auto paced = manager.set_pacing(pair.id, true);
  ASSERT_TRUE(paced);
  EXPECT_TRUE(paced->pacing);
  EXPECT_TRUE(manager.serial_states()[0].pacing);
  EXPECT_EQ(manager.set_pacing("pty-none", true).error().text(), "端口对不存在: pty-none");
}

// A supervised program's frame, which the terminal does not keep, is what the
// listing shows, and where the two sides' frames differ it says so.
TEST_F(SerialStateTest, ReportsTheFrameEachSupervisedProgramSet) {
  auto access = manager.pty_line_access();
  ASSERT_EQ(access.size(), 1u);
  access[0].lines->set_frame(LineSide::a, CS7 | PARENB | CREAD);
  access[0].lines->set_frame(LineSide::b, CS8 | CREAD);
  auto states = manager.serial_states();
  ASSERT_EQ(states.size(), 1u);
  ASSERT_TRUE(states[0].a && states[0].b);
  EXPECT_EQ(states[0].a->data_bits, std::optional<std::uint8_t>(7));
  EXPECT_EQ(states[0].a->parity, std::optional<Parity>(Parity::even));
  EXPECT_EQ(states[0].b->data_bits, std::optional<std::uint8_t>(8));
  EXPECT_EQ(states[0].b->parity, std::optional<Parity>(Parity::none));
  EXPECT_EQ(states[0].mismatch, (std::vector<std::string>{"data_bits", "parity"}));
}

}  // namespace
}  // namespace movri
