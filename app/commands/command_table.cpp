/*
 * Keeps inline and task handlers under their names in one map; the variant's held type later tells
 * the dispatcher how to run a command.
 */
#include "app/commands/command_table.h"

namespace movri {

void CommandTable::add_inline(std::string name, InlineCommand command) {
  commands_.insert_or_assign(std::move(name), CommandHandler{std::move(command)});
}

void CommandTable::add_task(std::string name, TaskCommand command) {
  commands_.insert_or_assign(std::move(name), CommandHandler{std::move(command)});
}

// The pointer refers into the map, so it must not be used after the table is gone.
const CommandHandler* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace movri
