#pragma once
// Routes one request (command name + JSON argument object) to its command and
// delivers the answer through a reply callback, exactly once.

#include "app/commands/command_table.h"

#include <functional>
#include <string>

namespace movri {

// Called exactly once per dispatched request: on the calling thread for inline
// commands, on a runtime worker for task commands.
using Reply = std::function<void(CommandResult)>;

class Dispatcher {
 public:
  Dispatcher(CommandTable table, AppState state, Runtime& runtime, EventSink& events);

  // Returns false, without calling reply, when no command has that name.
  bool dispatch(std::string_view name, Json args, Reply reply);

  // Whether a host hands a client's request of that command on at once, beside
  // its others, rather than in turn (see Turn).
  bool runs_beside(std::string_view name) const { return table_.runs_beside(name); }

  const AppState& state() const { return state_; }

 private:
  CommandTable table_;
  AppState state_;
  Runtime& runtime_;
  EventSink& events_;
};

// The hosts' refusal of a name that is not in the table.
std::string command_not_found_text(std::string_view name);

}  // namespace movri
