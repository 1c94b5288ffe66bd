/*
 * Checks, without a connection, how terminal flags and a telnet server's modem state are
 * translated. The first test turns c_cflag bits into the data size and parity codes of the option;
 * the second feeds modem state bytes into one ModemLines value and reads side A back after each.
 */
#include "core/remote/remote_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

namespace movri {
namespace {

TEST(RemoteLinesTest, AFrameGivesTheDataSizeAndParity) {
  struct Case {
    std::string label;
    std::uint32_t cflag;
    std::uint8_t data_size;
    std::uint8_t parity;
  };
  // CMSPAR changes what PARODD chooses between: without it the flag gives 2 rather than 3, with it
  // 4 rather than 5.
  const std::vector<Case> cases = {
      {"8N1", CS8, 8, 1},
      {"7E1", CS7 | PARENB, 7, 3},
      {"7O1", CS7 | PARENB | PARODD, 7, 2},
      {"6 mark", CS6 | PARENB | CMSPAR | PARODD, 6, 4},
      {"5 space", CS5 | PARENB | CMSPAR, 5, 5},
  };
  ComPortSettings base{9600, std::nullopt, std::nullopt, 1, 1};
  for (const auto& c : cases) {
    ComPortSettings wanted = base;
    wanted.data_size = c.data_size;
    wanted.parity = c.parity;
    // Comparing whole settings also shows that the rest of base passes through unchanged and that
    // CREAD and CLOCAL have no effect.
    EXPECT_EQ(with_frame(base, c.cflag | CREAD | CLOCAL), wanted) << c.label;
  }
}

TEST(RemoteLinesTest, TheServersModemStateIsWhatTheLinksProgramReads) {
  using namespace telnet;
  struct Step {
    std::string label;
    std::uint8_t modem;
    int bits;  // what the program at A reads
    // A count rises on either edge, and lines carries over between steps: CTS rises, holds, drops
    // and stays down, giving 1, 1, 2, 2.
    std::uint32_t cts, dsr, dcd, rng;  // A's counts after the step
  };
  const std::vector<Step> steps = {
      {"CTS, DSR and DCD", modem_cts | modem_dsr | modem_dcd | 0x0b, TIOCM_CTS | TIOCM_DSR | TIOCM_CAR, 1, 1, 1, 0},
      {"the same again", modem_cts | modem_dsr | modem_dcd, TIOCM_CTS | TIOCM_DSR | TIOCM_CAR, 1, 1, 1, 0},
      {"CTS dropped, ringing", modem_dsr | modem_ri, TIOCM_DSR | TIOCM_CAR | TIOCM_RNG, 2, 1, 1, 1},
      {"nothing", 0, 0, 2, 2, 2, 2},
  };
  ModemLines lines;
  lines[LineSide::a].dtr = true;
  for (const auto& step : steps) {
    lines = with_server_modem(lines, step.modem);
    EXPECT_EQ(modem_bits(lines, LineSide::a), step.bits | TIOCM_DTR) << step.label;
    const LineCounts& counts = lines[LineSide::a].counts;
    EXPECT_EQ((std::vector<std::uint32_t>{counts.cts, counts.dsr, counts.dcd, counts.rng}),
              (std::vector<std::uint32_t>{step.cts, step.dsr, step.dcd, step.rng}))
        << step.label;
    EXPECT_TRUE(lines[LineSide::b].driven) << step.label;
    EXPECT_EQ(control_lines(lines), (ControlLines{true, false})) << step.label;
  }
}

}  // namespace
}  // namespace movri
