#include "base/json_text.h"

namespace movri {

std::string json_too_deep_text() {
  return "the JSON is nested deeper than " + std::to_string(max_json_depth) + " levels";
}

std::string json_error_text(const std::exception& error) {
  // "[json.exception.parse_error.101] parse error at line 1, ..." reads better without the id.
  std::string_view what = error.what();
  if (what.starts_with('[')) {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace movri
