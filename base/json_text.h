#pragma once
// Reads JSON text that came from outside the process: a request line, a saved
// file, a server's answer. A document nested deeper than 64 levels is refused
// as soon as the reader reaches the 65th level. The values built from it are
// copied, printed and compared recursively, so a few hundred kilobytes of
// brackets would otherwise exhaust the stack; nothing we read needs that many.

#include "base/json.h"
#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace movri {

inline constexpr int max_json_depth = 64;

std::string json_too_deep_text();

// The reader's description of a malformed document, without the library's
// exception id ("parse error at line 1, column 3: ...").
std::string json_error_text(const std::exception& error);

// Sees every event of the reader in document order (object and array starts
// and ends, keys, values), for checks the parsed document can no longer show.
template <class J>
using JsonEventWatch = std::function<void(typename J::parse_event_t event, const J& parsed)>;

// The document, or why it is not one. White space around it is allowed.
template <class J = Json>
Result<J> read_json_as(std::string_view text, const JsonEventWatch<J>& watch = {}) {
  struct TooDeep {};
  // depth counts the levels around the event: 0 for the document itself.
  auto bounded = [&](int depth, typename J::parse_event_t event, J& parsed) {
    bool opens = event == J::parse_event_t::object_start || event == J::parse_event_t::array_start;
    if (opens && depth >= max_json_depth) throw TooDeep{};
    if (watch) watch(event, parsed);
    return true;
  };
  try {
    return J::parse(text, bounded);
  } catch (const TooDeep&) {
    return fail(json_too_deep_text());
  } catch (const std::exception& e) {
    return fail(json_error_text(e));
  }
}

// The same for the wire's own JSON, whose objects keep their member order.
inline Result<Json> read_json(std::string_view text) { return read_json_as<Json>(text); }

}  // namespace movri
