#pragma once
// Release versions as the release server writes them ("1.2.3", "v1.2.3").

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace movri::update {

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// nullopt when the text is not exactly three unsigned numbers separated by ".",
// after trimming and one optional lower-case "v".
std::optional<VersionTriple> parse_version(std::string_view text);

}  // namespace movri::update
