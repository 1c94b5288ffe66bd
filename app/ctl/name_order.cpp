#include "app/ctl/name_order.h"

namespace movri::ctl {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The run of digits at the start of text, without its leading zeros.
std::string_view digits(std::string_view text, std::size_t& length) {
  length = 0;
  while (length < text.size() && is_digit(text[length])) ++length;
  std::string_view run = text.substr(0, length);
  while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
  return run;
}

// <0, 0 or >0 as a comes before, with or after b.
int compare(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (is_digit(a.front()) && is_digit(b.front())) {
      std::size_t a_length = 0, b_length = 0;
      std::string_view a_number = digits(a, a_length), b_number = digits(b, b_length);
      if (a_number.size() != b_number.size()) return a_number.size() < b_number.size() ? -1 : 1;
      if (int order = a_number.compare(b_number); order != 0) return order;
      a.remove_prefix(a_length);
      b.remove_prefix(b_length);
      continue;
    }
    unsigned char x = lower(a.front()), y = lower(b.front());
    if (x != y) return x < y ? -1 : 1;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.empty() ? (b.empty() ? 0 : -1) : 1;
}

}  // namespace

bool name_before(std::string_view a, std::string_view b) {
  int order = compare(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace movri::ctl
