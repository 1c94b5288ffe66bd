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

// Base: ::testing::Test, or TestWithParam<...> for a table of cases.
template <typename Base = ::testing::Test>
class CtlSessionTest : public Base {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.listening()) << service_.log(); }

  Environment environment() const { return folders_.client_environment(); }
  Finished ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), environment());
  }
  // Makes pair name through the tool; a refusal ends the test.
  void create(const std::string& name) {
    Finished created = ctl({"create", name});
    ASSERT_EQ(created.status, 0) << created.err;
  }
  // A connection to the service of its own, for what the tool does not show.
  void connect() { client_.emplace(folders_.socket); }

  SessionFolders folders_;
  ServiceProcess service_{folders_};
  std::optional<ServiceClient> client_;
};

}  // namespace movri::testing
