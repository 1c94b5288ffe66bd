// Full serial lines under movri-vsp-ctl run: unmodified pyserial programs and
// a statically linked one at the pair's sides, their modem lines wired as a
// null-modem cable, breaks delivered as a real port delivers them, the frame
// they set read back as set, and another terminal left to the kernel.
#include "app/ctl/tests/ctl_process.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movri::testing {
namespace {

class CtlLinesTest : public ::testing::TestWithParam<std::string> {
 protected:
  Finished run_case(const std::vector<std::string>& program) {
    std::vector<std::string> arguments{MOVRI_CTL, "run", "--lines", "demo", "--", "/usr/bin/python3",
                                       MOVRI_SERIAL_LINES};
    arguments.insert(arguments.end(), program.begin(), program.end());
    return run_program(arguments, {{"HOME", home_.path().string()}, {"XDG_RUNTIME_DIR", runtime_.path().string()}});
  }
  TempFolder home_;
  TempFolder runtime_;
};

TEST_P(CtlLinesTest, ThePairBehavesAsASerialLine) {
  Finished finished = run_case({GetParam(), MOVRI_MODEM_LINES_PROBE});
  EXPECT_EQ(finished.status, 0) << GetParam() << ": " << finished.err;
}

// Each case is one program run (see serial_lines.py for what each checks).
INSTANTIATE_TEST_SUITE_P(Cases, CtlLinesTest,
                         ::testing::Values("modem_a_to_b",    // A's DTR and RTS are B's DSR, DCD and CTS
                                           "modem_b_to_a",    // and back
                                           "modem_from_a_thread",  // the same, from a second thread of the program
                                           "break_nul",       // a break reads as one NUL
                                           "break_parmrk",    // as \377 \0 \0 with PARMRK
                                           "break_ignbrk",    // as nothing with IGNBRK
                                           "break_count",     // and counts in the receiver's brk
                                           "frame_7e1",       // 7E1 set at A reads back as 7E1, B stays 8N1
                                           "other_terminal",  // another pseudo-terminal: the kernel's ENOTTY
                                           "static_get",      // a static program's TIOCMGET
                                           "static_wait"),    // TIOCMIWAIT wakes on a change, a signal interrupts it
                         [](const auto& info) { return info.param; });

// The kernel lets a program under one listener's filter install no second
// listener (EBUSY): a run inside a run is where seccomp user notification is
// unavailable, as in a container that forbids it.
TEST(CtlLinesUnavailableTest, WithoutSeccompNotificationRunSaysSoOnceOrFailsWithLines) {
  TempFolder home;
  TempFolder runtime;
  Environment environment{{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", runtime.path().string()}};
  Finished plain = run_program({MOVRI_CTL, "run", "outer", "--", MOVRI_CTL, "run", "inner", "--", "sh", "-c", "exit 3"},
                               environment);
  EXPECT_EQ(plain.status, 3) << plain.err;
  const std::string said = "no seccomp user notification here";
  auto first = plain.err.find(said);
  EXPECT_NE(first, std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find(said, first + 1), std::string::npos) << plain.err;

  Finished required =
      run_program({MOVRI_CTL, "run", "outer", "--", MOVRI_CTL, "run", "--lines", "inner", "--", "sh", "-c", "exit 3"},
                  environment);
  EXPECT_EQ(required.status, 1) << required.err;
  EXPECT_NE(required.err.find("--lines: this system offers no seccomp user notification"), std::string::npos)
      << required.err;
}

}  // namespace
}  // namespace movri::testing
