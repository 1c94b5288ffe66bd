/*
 * Measures every cell in a first pass and prints in a second, since a column's width is known only
 * after the last row.
 */
#include "app/ctl/text_table.h"

#include "app/ctl/text_width.h"

#include <algorithm>
#include <cstdio>

namespace movri::ctl {

void print_table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; the widest sets the number of columns.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], text_width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The last cell is not padded, so no line gains trailing blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - text_width(row[i]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace movri::ctl
