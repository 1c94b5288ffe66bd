#pragma once
// The update commands served by a real dispatcher on a real runtime, with the
// events they emit recorded.

#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace movri::testing {

class RecordedEvents : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> taken();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands();

  // Dispatches one request and waits for its answer.
  CommandResult call(std::string_view command, Json args);

  Runtime runtime{2};
  RecordedEvents events;
  Dispatcher dispatcher;
};

}  // namespace movri::testing
