/*
 * Looks up a request's name and runs its handler in one of two ways. An inline command runs on the
 * calling thread and is answered before dispatch returns; a task runs as a coroutine on the
 * runtime and is answered from its completion handler. The context given to handlers points at
 * this object's state, so the dispatcher must outlive every task still running.
 */
#include "app/commands/dispatcher.h"

#include <asio/co_spawn.hpp>

#include <exception>

namespace movri {

Dispatcher::Dispatcher(CommandTable table, AppState state, Runtime& runtime, EventSink& events)
    : table_(std::move(table)), state_(std::move(state)), runtime_(runtime), events_(events) {}

bool Dispatcher::dispatch(std::string_view name, Json args, Reply reply) {
  const CommandHandler* handler = table_.find(name);
  if (handler == nullptr) return false;
  CommandContext context{&state_, &runtime_, &events_};

  if (auto* run_inline = std::get_if<InlineCommand>(handler)) {
    reply((*run_inline)(args, context));
    return true;
  }

  // The task is never awaited or cancelled: it answers when it is done.
  const auto& run_task = std::get<TaskCommand>(*handler);
  // The name is copied into the completion handler because the caller's string_view may no longer
  // be valid when the task ends.
  asio::co_spawn(runtime_.io(), run_task(std::move(args), context),
                 [reply = std::move(reply), command = std::string(name)](std::exception_ptr error,
                                                                         CommandResult result) {
                   if (!error) return reply(std::move(result));
                   try {
                     std::rethrow_exception(error);
                   } catch (const std::exception& e) {
                     reply(fail("command " + command + " failed: " + e.what()));
                   } catch (...) {
                     reply(fail("command " + command + " failed"));
                   }
                 });
  return true;
}

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace movri
