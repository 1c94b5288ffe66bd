/*
 * Lets tests send update commands through a real dispatcher as if they were plain function calls.
 * The handler answers by way of a promise while the test thread waits on its future, and the
 * events it emits on the way pile up under a lock until the test takes them.
 */
#include "app/update/tests/command_fixture.h"

#include "app/update/update_commands.h"

#include <chrono>
#include <future>

namespace movri::testing {

void RecordedEvents::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> RecordedEvents::taken() {
  std::lock_guard lock(mutex_);
  // Leaves an empty list behind, so the next call returns only what was emitted after this one.
  return std::exchange(events_, {});
}

namespace {

CommandTable update_table() {
  CommandTable table;
  register_update_commands(table);
  return table;
}

}  // namespace

// runtime and events are declared before dispatcher, so both are built before it and destroyed
// after it.
UpdateCommands::UpdateCommands() : dispatcher(update_table(), AppState{}, runtime, events) {}

CommandResult UpdateCommands::call(std::string_view command, Json args) {
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  // The callback shares ownership of the promise, so an answer that comes after the wait below has
  // given up still has a live promise to set.
  bool known = dispatcher.dispatch(command, std::move(args), [answer](CommandResult r) { answer->set_value(std::move(r)); });
  if (!known) return fail("no command " + std::string(command));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return fail("no answer in 30 s");
  return future.get();
}

}  // namespace movri::testing
