#pragma once
// Standard base64 (RFC 4648, with padding), how captured bytes travel in JSON.

#include <optional>
#include <string>
#include <string_view>

namespace movri {

std::string base64_encode(std::string_view bytes);
// nullopt when text is not padded base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace movri
