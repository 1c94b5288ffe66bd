// Full serial lines under movri-vsp-ctl run: unmodified pyserial programs and
// a statically linked one at the pair's sides, their modem lines wired as a
// null-modem cable, breaks delivered as a real port delivers them, the frame
// they set read back as set, and another terminal left to the kernel.
#include "app/ctl/tests/ctl_process.h"
#include "app/ctl/tests/serial_line_cases.h"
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

INSTANTIATE_TEST_SUITE_P(Cases, CtlLinesTest,
                         ::testing::ValuesIn(std::vector<std::string>(serial_line_cases.begin(), serial_line_cases.end())),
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
