/*
 * Keeps handlers by name in one map and the names of tasks that run beside in a separate set. Both
 * add functions update the two together, so adding a name again replaces its handler and its turn.
 */
#include "app/commands/command_table.h"

namespace movri {

void CommandTable::add_inline(std::string name, InlineCommand command) {
  // Must run before name is moved from below.
  beside_.erase(name);
  commands_.insert_or_assign(std::move(name), CommandHandler{std::move(command)});
}

void CommandTable::add_task(std::string name, TaskCommand command, Turn turn) {
  if (turn == Turn::beside) beside_.insert(name);
  else beside_.erase(name);
  commands_.insert_or_assign(std::move(name), CommandHandler{std::move(command)});
}

const CommandHandler* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

bool CommandTable::runs_beside(std::string_view name) const { return beside_.find(name) != beside_.end(); }

}  // namespace movri
