#pragma once
// Small text helpers for values that cross the JSON boundary.

#include <string>
#include <string_view>

namespace movri {

// True when text is empty or holds only Unicode white space (the White_Space
// property, what trimming removes). Invalid UTF-8 counts as not blank.
bool is_blank(std::string_view text);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD: paths from the
// environment need not be valid UTF-8, but JSON text must be.
std::string lossy_utf8(std::string_view bytes);

}  // namespace movri
