/*
 * Trims text and reads unsigned numbers strictly, with no use of the locale.
 */
#include "update/lib/text.h"

#include <charconv>

namespace movri::update {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_unsigned_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports overflow as an error: 18446744073709551615 is read, one more gives nullopt.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  // Takes off one sign only: "+7" is 7, while "++7" leaves "+7", which the digit check refuses.
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_unsigned_digits(text);
}

}  // namespace movri::update
