#pragma once
// The table of commands the interface may invoke: a name, where it runs, and
// its handler. Commands of each subsystem add themselves through a register_*
// function; the hosts (window or headless) build the table once at start-up.

#include "app/commands/app_state.h"
#include "app/commands/event_sink.h"
#include "app/commands/runtime.h"
#include "base/json.h"
#include "base/result.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace movri {

// A command's answer: a JSON value, or one error text shown to the user as is.
using CommandResult = Result<Json>;

// An operation's outcome as a command's answer: its record as JSON (null for
// an operation with nothing to say), or its error's text. In a coroutine,
// keep the outcome in a named local first: GCC 12 may destroy a temporary in
// a co_return expression before the call that reads it.
template <class T, class E>
CommandResult answer(Result<T, E> outcome) {
  if (!outcome) {
    if constexpr (std::is_same_v<E, std::string>) return fail(std::move(outcome).error());
    else return fail(outcome.error().text());
  }
  if constexpr (std::is_same_v<T, Unit>) return Json(nullptr);
  else return to_json(*outcome);
}

// What the host supplies to every command, never the caller.
struct CommandContext {
  const AppState* state;
  Runtime* runtime;
  EventSink* events;
};

// Runs to completion on the calling (UI) thread before dispatch returns.
using InlineCommand = std::function<CommandResult(const Json& args, const CommandContext& context)>;
// Runs as its own coroutine on the shared runtime; answers when it finishes.
using TaskCommand = std::function<asio::awaitable<CommandResult>(Json args, CommandContext context)>;

using CommandHandler = std::variant<InlineCommand, TaskCommand>;

// How a host runs a client's requests of a task command. in_turn: once the
// client's earlier requests in turn have answered, so that they take effect in
// the order written. beside: at once, beside the client's other requests, for
// work of its own (on the network, in files) that may take minutes and that
// no other command's outcome depends on.
enum class Turn { in_turn, beside };

class CommandTable {
 public:
  void add_inline(std::string name, InlineCommand command);
  void add_task(std::string name, TaskCommand command, Turn turn = Turn::in_turn);

  // Exact, case-sensitive lookup; nullptr when no command has that name.
  const CommandHandler* find(std::string_view name) const;
  // Whether a task command of that name runs beside (false for any other name).
  bool runs_beside(std::string_view name) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
  std::set<std::string, std::less<>> beside_;
};

}  // namespace movri
