#pragma once
// Small text helpers the updater's readers share.

#include <cstdint>
#include <optional>
#include <string_view>

namespace movri::update {

// Without leading and trailing ASCII white space.
std::string_view trim_ascii_space(std::string_view text);

// Digits only (no sign, no space), as an unsigned 64-bit number; nullopt when
// empty, when any other character appears, or on overflow.
std::optional<std::uint64_t> parse_unsigned_digits(std::string_view digits);

// An optional leading "+" then digits only, as parse_unsigned_digits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace movri::update
