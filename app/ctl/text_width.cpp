/*
 * Decodes the text one character at a time and adds up widths looked up in two fixed tables.
 * next_character takes at least one byte at each step, so malformed input cannot stall the loop in
 * text_width.
 */
#include "app/ctl/text_width.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace movri::ctl {
namespace {

// Both ends belong to the range.
struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks and zero-width characters.
constexpr std::array no_width{
    Range{0x0300, 0x036F}, Range{0x0483, 0x0489}, Range{0x0591, 0x05BD}, Range{0x0610, 0x061A},
    Range{0x064B, 0x065F}, Range{0x0E31, 0x0E31}, Range{0x0E34, 0x0E3A}, Range{0x0E47, 0x0E4E},
    Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF}, Range{0x200B, 0x200F}, Range{0x202A, 0x202E},
    Range{0x2060, 0x2064}, Range{0x20D0, 0x20FF}, Range{0x302A, 0x302F}, Range{0x3099, 0x309A},
    Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F}, Range{0xFEFF, 0xFEFF}, Range{0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters.
constexpr std::array double_width{
    Range{0x1100, 0x115F},   Range{0x231A, 0x231B},   Range{0x2329, 0x232A},   Range{0x2E80, 0x303E},
    Range{0x3041, 0x33FF},   Range{0x3400, 0x4DBF},   Range{0x4E00, 0x9FFF},   Range{0xA000, 0xA4CF},
    Range{0xA960, 0xA97F},   Range{0xAC00, 0xD7A3},   Range{0xF900, 0xFAFF},   Range{0xFE10, 0xFE19},
    Range{0xFE30, 0xFE6F},   Range{0xFF00, 0xFF60},   Range{0xFFE0, 0xFFE6},   Range{0x1F300, 0x1F64F},
    Range{0x1F900, 0x1F9FF}, Range{0x20000, 0x2FFFD}, Range{0x30000, 0x3FFFD},
};

template <std::size_t N>
bool within(const std::array<Range, N>& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(), [c](Range r) { return c >= r.first && c <= r.last; });
}

// The character at the start of text and how many bytes it takes; a byte
// that does not begin well-formed UTF-8 stands for itself.
std::pair<char32_t, std::size_t> next_character(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  // The lead byte's high bits give the length: 0xE4 begins three bytes. A stray continuation byte
  // gets 0.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > text.size()) return {lead, 1};
  if (length == 1) return {lead, 1};
  // Keeps the lead's payload bits. For E4 B8 AD that is 4, then 0x138, then 0x4E2D, which is two
  // columns wide.
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    // Only the lead is consumed here; the bytes after it are looked at afresh.
    if ((byte(i) & 0xC0) != 0x80) return {lead, 1};
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {c, length};
}

}  // namespace

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    auto [c, length] = next_character(text);
    text.remove_prefix(length);
    // The zero-width table must be asked first: U+3099 lies in both tables and has to count as
    // none. A byte standing for itself is below 0x0300, outside both, and counts one.
    width += within(no_width, c) ? 0 : within(double_width, c) ? 2 : 1;
  }
  return width;
}

}  // namespace movri::ctl
