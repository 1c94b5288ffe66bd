#pragma once
// A table on stdout: one row a line, each column as wide as its widest cell
// shows on a terminal (text_width), two blanks between columns.

#include <string>
#include <vector>

namespace movri::ctl {

void print_table(const std::vector<std::vector<std::string>>& rows);

}  // namespace movri::ctl
