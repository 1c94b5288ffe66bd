#pragma once
// The headless host's protocol, one JSON object per line.
//   in:  {"id": <any JSON>, "cmd": "<command>", "args": {...}}   ("args" may be absent)
//   out: {"id": <same>, "ok": <result>} or {"id": <same>, "error": "<text>"}
//        {"event": "<name>", "payload": <value>}

#include "base/json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace movri {

struct Request {
  Json id;
  std::string command;
  Json args;
};

// A line that is not a request, and the id to answer it with (null when it has none).
struct BadLine {
  Json id;
  std::string error;
};

std::variant<Request, BadLine> parse_request_line(std::string_view line);

// The answer to a line longer than the host reads.
std::string line_too_long_text(std::size_t longest_line);

Json ok_answer(Json id, Json result);
Json error_answer(Json id, std::string text);
Json event_line(std::string_view name, Json payload);

}  // namespace movri
