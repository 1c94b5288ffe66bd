// A real Modbus RTU client and server (pymodbus) across a pair whose
// directions drop bytes, seeded: the client's tries and failures come out
// the same run after run.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

const std::string script = std::string(FAULTS_TEST_DIR) + "/modbus_tries.py";

bool holds_open(pid_t pid, const fs::path& device) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == device) return true;
  }
  return false;
}

// One session: the server at B, the client's reads from A; what the client printed.
std::string session(PairManager& manager, const PairRecord& pair, const fs::path& out) {
  for (TrafficDirection dir : {TrafficDirection::a_to_b, TrafficDirection::b_to_a}) {
    FaultPlan plan;
    plan.seed = 7;
    plan.drop = 0.01;
    EXPECT_TRUE(manager.set_faults(pair.id, dir, plan));  // from the seed again
  }
  pid_t server = start_process({PYTHON3, script, "server", pair.port_b});
  // pyserial empties the port's input as it opens it: ask once it has.
  EXPECT_TRUE(eventually([&] { return holds_open(server, fs::canonical(pair.port_b)); }, 20s));
  int printed = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t client = start_process({PYTHON3, script, pair.port_a, "10", "3", "1"}, -1, printed);
  ::close(printed);
  int status = wait_for_process(client);
  ::kill(server, SIGTERM);
  wait_for_process(server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream file(out);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(ModbusFaultsTest, SameSeedSameTriesAndFailures) {
  TempHome home;
  PairManager manager;
  auto pair = manager.create_pair({ProviderKind::pty, {}, {}, {}});
  ASSERT_TRUE(pair) << pair.error().text();
  std::string first = session(manager, *pair, home.path() / "first.txt");
  std::string second = session(manager, *pair, home.path() / "second.txt");
  EXPECT_EQ(first, second);
  // The faults struck: some read needed more than one try.
  EXPECT_NE(first.find("after 2 tries"), std::string::npos) << first;
  EXPECT_NE(first.find("0: 42 43 after 1 tries"), std::string::npos) << first;
}

}  // namespace
}  // namespace movri
