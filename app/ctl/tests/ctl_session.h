#pragma once
// A test's own service under private folders, driven as a user drives it:
// through movri-vsp-ctl, and asked directly over its socket where a test
// needs to see what the tool does not print.

#include "app/ctl/tests/ctl_process.h"
#include "app/tests/service_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movri::testing {

// What is ready once the service listens, before each test.
struct SessionStart {
  std::string pair = {};  // made through the tool, unless empty
  bool client = false;    // client_ connected
};

// Base: ::testing::Test, or TestWithParam<...> for a table of cases.
template <typename Base = ::testing::Test>
class CtlSessionTest : public Base {
 protected:
  explicit CtlSessionTest(SessionStart start = {}) : start_(std::move(start)) {}

  void SetUp() override {
    ASSERT_TRUE(service_.listening()) << service_.log();
    if (start_.client) client_.emplace(folders_.socket);
    if (!start_.pair.empty()) create(start_.pair);
  }

  Environment environment() const { return folders_.client_environment(); }
  Finished ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), environment());
  }
  // Makes pair name through the tool; a refusal fails the test.
  void create(const std::string& name) {
    Finished created = ctl({"create", name});
    ASSERT_EQ(created.status, 0) << created.err;
  }

  SessionStart start_;
  SessionFolders folders_;
  ServiceProcess service_{folders_};
  std::optional<ServiceClient> client_;  // connected when start_ asks for it
};

}  // namespace movri::testing
