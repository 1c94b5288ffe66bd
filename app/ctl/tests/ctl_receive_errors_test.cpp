// Parity errors for a program under movri-vsp-ctl exec: a pyserial program
// at B that set 8E1 with INPCK|PARMRK reads the marks exactly where the
// seed puts them, run after run; with no parity in its frame, it gets none.
#include "app/ctl/tests/ctl_session.h"
#include "app/tests/service_process.h"
#include "core/faults/fault_injector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace movri::testing {
namespace {

class CtlReceiveErrorsTest : public CtlSessionTest<> {
 protected:
  CtlReceiveErrorsTest() : CtlSessionTest({.pair = "demo"}) {}
  // Sets the faults anew (they start over from the seed), then runs the reader.
  Finished read_at_b(const std::string& frame) {
    Finished set = ctl({"fault", "demo", "a_to_b", "--seed", "7", "--parity", "0.01"});
    EXPECT_EQ(set.status, 0) << set.err;
    return ctl({"exec", "--lines", "demo", "--", "/usr/bin/python3", MOVRI_PARITY_READER, frame,
                std::to_string(sent_bytes)});
  }

  static constexpr std::size_t sent_bytes = 3000;
};

// The bytes the seed strikes, as the service's injector draws them.
std::string struck_by_seed_7(std::size_t count) {
  FaultPlan plan;
  plan.seed = 7;
  plan.parity = 0.01;
  FaultInjector injector(plan);
  std::string bytes(count, '\0');
  std::string offsets;
  for (const StruckByte& each : injector.apply(bytes, count, {true, true}).struck)
    offsets += (offsets.empty() ? "" : " ") + std::to_string(each.byte);
  return offsets + "\n";
}

TEST_F(CtlReceiveErrorsTest, MarksComeWhereTheSeedPutsThemInEachRun) {
  const std::string wanted = struck_by_seed_7(sent_bytes);
  ASSERT_GT(wanted.size(), 40u);  // some 30 of them
  for (int run = 0; run < 2; ++run) {
    Finished read = read_at_b("8E1");
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, wanted) << run;
  }
  Finished shown = ctl({"fault", "demo"});
  EXPECT_NE(shown.out.find("parity 0.01"), std::string::npos) << shown.out;
  const std::size_t marks = std::count(wanted.begin(), wanted.end(), ' ') + 1;
  EXPECT_NE(shown.out.find(std::to_string(marks) + " parity and 0 framing errors"), std::string::npos) << shown.out;
}

TEST_F(CtlReceiveErrorsTest, NoParityErrorWithoutParityInTheFrame) {
  Finished read = read_at_b("8N1");
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "\n");
  EXPECT_NE(ctl({"fault", "demo"}).out.find("0 parity and 0 framing errors"), std::string::npos);
}

}  // namespace
}  // namespace movri::testing
