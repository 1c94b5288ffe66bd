/*
 * Checks one line of input step by step until it is a Request or a BadLine saying what is wrong,
 * and builds the JSON objects that go back out. The order of the checks matters: whatever fails
 * once the object has been read carries its id, so the client can match the error to its request,
 * while earlier failures carry null.
 */
#include "app/headless/request_line.h"

#include "app/commands/command_args.h"
#include "base/json_text.h"

namespace movri {

std::variant<Request, BadLine> parse_request_line(std::string_view line) {
  auto read = read_json(line);
  if (!read) {
    if (read.error() == json_too_deep_text())
      return BadLine{nullptr, "the line's JSON is nested deeper than " + std::to_string(max_json_depth) + " levels"};
    return BadLine{nullptr, "the line is not valid JSON"};
  }
  Json parsed = std::move(*read);
  if (!parsed.is_object())
    return BadLine{nullptr, "a request must be a JSON object, got " + json_type_name(parsed)};

  // An absent id becomes null and is answered just like an explicit null; an id of another JSON
  // type is kept as it came.
  Json id = parsed.contains("id") ? parsed["id"] : Json(nullptr);
  auto command = parsed.find("cmd");
  if (command == parsed.end()) return BadLine{id, "the request has no \"cmd\""};
  if (!command->is_string())
    return BadLine{id, "\"cmd\" must be a string, got " + json_type_name(*command)};
  Json args = Json::object();
  if (auto given = parsed.find("args"); given != parsed.end()) {
    if (!given->is_object()) return BadLine{id, "\"args\" must be an object, got " + json_type_name(*given)};
    // Moving the value out leaves parsed's own entries in place, so the command iterator stays
    // valid for the return below.
    args = std::move(*given);
  }
  return Request{std::move(id), command->get<std::string>(), std::move(args)};
}

std::string line_too_long_text(std::size_t longest_line) {
  return "the line is longer than " + std::to_string(longest_line) + " bytes; it was skipped up to its newline";
}

Json ok_answer(Json id, Json result) {
  Json answer = Json::object();
  answer["id"] = std::move(id);
  answer["ok"] = std::move(result);
  return answer;
}

Json error_answer(Json id, std::string text) {
  Json answer = Json::object();
  answer["id"] = std::move(id);
  answer["error"] = std::move(text);
  return answer;
}

Json event_line(std::string_view name, Json payload) {
  Json line = Json::object();
  line["event"] = name;
  line["payload"] = std::move(payload);
  return line;
}

}  // namespace movri
