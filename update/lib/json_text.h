#pragma once
// Reads JSON text that came over the network. A document nested deeper than
// 64 levels is refused as soon as the reader reaches the 65th: each level
// costs memory, and no answer of the release server needs that many.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

namespace movri::update {

inline constexpr int max_json_depth = 64;

// Sees every event of the reader in document order (object and array starts
// and ends, keys, values), for checks the parsed document can no longer show.
using JsonEventWatch = std::function<void(nlohmann::json::parse_event_t event, const nlohmann::json& parsed)>;

// The document, or the reader's description of why it is not one (with the
// position where the text was malformed). White space around it is allowed.
Result<nlohmann::json> read_json(std::string_view text, const JsonEventWatch& watch = {});

}  // namespace movri::update
