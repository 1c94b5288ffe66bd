#pragma once
// How many columns a text takes on a terminal, so that a table's columns
// line up whatever its names are written in: East Asian wide and full-width
// characters take two, combining marks and zero-width characters none,
// every other character (and every byte that is not UTF-8) one. Built in,
// not asked of the C library, whose answer depends on the locale a CI job
// happens to run in.

#include <cstddef>
#include <string_view>

namespace movri::ctl {

std::size_t text_width(std::string_view text);

}  // namespace movri::ctl
