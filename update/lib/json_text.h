#pragma once
// Reads JSON text that came over the network, nested at most 64 levels deep
// (see base/json_text.h), as the plain JSON the release server speaks.

#include "base/json_text.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace movri::update {

using JsonEventWatch = movri::JsonEventWatch<nlohmann::json>;

// The document, or the reader's description of why it is not one (with the
// position where the text was malformed). White space around it is allowed.
inline Result<nlohmann::json> read_json(std::string_view text, const JsonEventWatch& watch = {}) {
  return read_json_as<nlohmann::json>(text, watch);
}

}  // namespace movri::update
