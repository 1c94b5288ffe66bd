#include "update/lib/json_text.h"

#include <string>

namespace movri::update {

using nlohmann::json;

namespace {

struct TooDeep {};

std::string_view without_exception_id(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at line 1, ..." reads better without the id.
  if (what.starts_with('[')) {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return what;
}

}  // namespace

Result<json> read_json(std::string_view text, const JsonEventWatch& watch) {
  // depth counts the levels around the event: 0 for the document itself.
  auto bounded = [&](int depth, json::parse_event_t event, json& parsed) {
    bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= max_json_depth) throw TooDeep{};
    if (watch) watch(event, parsed);
    return true;
  };
  try {
    return json::parse(text, bounded);
  } catch (const TooDeep&) {
    return fail("the JSON is nested deeper than " + std::to_string(max_json_depth) + " levels");
  } catch (const json::exception& e) {
    return fail(std::string(without_exception_id(e.what())));
  }
}

}  // namespace movri::update
