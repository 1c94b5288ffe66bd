/*
 * Turns a JSON message from the page into a checked request, and a command's result into the JSON
 * that goes back. The parser matches the operation name against a fixed table, then checks only
 * the members that operation needs, so code acting on a BridgeRequest can rely on the field for
 * its operation. A failure comes back as a text, without a request.
 */
#include "app/window/bridge_protocol.h"

#include "app/commands/command_args.h"

#include <array>
#include <utility>

namespace movri {

namespace {

constexpr std::array<std::pair<std::string_view, BridgeOp>, 5> operations{{
    {"invoke", BridgeOp::invoke},
    {"version", BridgeOp::version},
    {"listen", BridgeOp::listen},
    {"unlisten", BridgeOp::unlisten},
    {"close", BridgeOp::close},
}};

// The pointer leads into message and is good only while that lives. nullptr means the key is
// absent; a key that holds null gives a pointer to a JSON null.
const Json* member(const Json& message, const char* key) {
  auto found = message.find(key);
  return found == message.end() ? nullptr : &*found;
}

}  // namespace

Result<BridgeRequest> parse_bridge_request(const Json& message) {
  const Json* op = message.is_object() ? member(message, "op") : nullptr;
  if (op == nullptr || !op->is_string()) return fail("the bridge received a request without an operation name");

  BridgeRequest request;
  const auto name = op->get<std::string>();
  bool known = false;
  for (const auto& [allowed, value] : operations) {
    if (allowed == name) {
      request.op = value;
      known = true;
    }
  }
  if (!known)
    return fail("the shell operation \"" + name +
                "\" is not permitted for this page (permitted: version, listen, unlisten, close)");

  switch (request.op) {
    case BridgeOp::invoke: {
      const Json* command = member(message, "cmd");
      if (command == nullptr || !command->is_string() || command->get_ref<const std::string&>().empty())
        return fail("invoke needs a command name");
      request.command = command->get<std::string>();
      const Json* args = member(message, "args");
      // Left out or null, the arguments become {}, so commands without any need no special case.
      // Arrays, strings and numbers are refused, not wrapped.
      if (args == nullptr || args->is_null()) {
        request.args = Json::object();
      } else if (args->is_object()) {
        request.args = *args;
      } else {
        return fail("the arguments of command " + request.command + " must be an object, not " +
                    json_type_name(*args));
      }
      break;
    }
    case BridgeOp::listen: {
      const Json* event = member(message, "event");
      if (event == nullptr || !event->is_string() || event->get_ref<const std::string&>().empty())
        return fail("listen needs an event name");
      request.event = event->get<std::string>();
      break;
    }
    case BridgeOp::unlisten: {
      const Json* id = member(message, "id");
      // Only a number stored as unsigned passes, so -1, 2.5 and "7" are refused before the
      // conversion below, which would turn -1 into a huge id.
      if (id == nullptr || !id->is_number_unsigned()) return fail("unlisten needs the listener's id");
      request.listener = id->get<std::uint64_t>();
      break;
    }
    case BridgeOp::version:
    case BridgeOp::close: break;
  }
  return request;
}

Json bridge_answer(const CommandResult& result) {
  if (result.ok()) return Json{{"ok", true}, {"value", result.value()}};
  return Json{{"ok", false}, {"error", result.error()}};
}

}  // namespace movri
