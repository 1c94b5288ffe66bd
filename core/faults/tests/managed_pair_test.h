#pragma once
// A test with one PTY pair of a manager of its own under a private HOME,
// and the pair's record as the manager shows it now.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace movri::testing {

struct ManagedPairTest : ::testing::Test {
  TempHome home;
  PairManager manager;
  PairRecord pair = make();

  PairRecord make() {
    auto record = manager.create_pair({ProviderKind::pty, {}, {}, {}});
    if (!record) throw std::runtime_error(record.error().text());
    return *record;
  }
  PairRecord now() {
    for (auto& record : manager.pty_records())
      if (record.id == pair.id) return record;
    throw std::runtime_error("no pair");
  }
};

}  // namespace movri::testing
