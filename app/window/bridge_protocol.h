#pragma once
// What the page may ask of the shell through window.__MOVRI_VSP__, and how the
// answers travel back. Messages are JSON objects with an "op" member; every
// answer is {"ok": true, "value": ...} or {"ok": false, "error": "text"}.

#include "app/commands/command_table.h"

#include <cstdint>
#include <string>

namespace movri {

// invoke runs one of the program's commands; the other four are the shell's
// own operations the page is permitted. Nothing else is reachable.
enum class BridgeOp { invoke, version, listen, unlisten, close };

struct BridgeRequest {
  BridgeOp op{};
  std::string command;         // invoke
  Json args;                   // invoke: always an object
  std::string event;           // listen
  std::uint64_t listener = 0;  // unlisten
};

Result<BridgeRequest> parse_bridge_request(const Json& message);

Json bridge_answer(const CommandResult& result);

}  // namespace movri
