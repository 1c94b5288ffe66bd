#pragma once
// Standard input of the headless host, line by line, until end of input or
// until a stop is requested (SIGINT, SIGTERM). A line may be at most
// longest_line bytes: a longer one is reported as soon as it is too long and
// skipped up to its newline, so what is held stays bounded whatever arrives.

#include "base/unique_fd.h"

#include <cstddef>
#include <optional>
#include <string>

namespace movri {

struct InputLine {
  std::string text;       // without its newline
  bool too_long = false;  // text is empty then
};

class LineReader {
 public:
  static constexpr std::size_t default_longest_line = 1 << 20;

  explicit LineReader(int fd, std::size_t longest_line = default_longest_line);

  // The next line; nullopt at end of input (after a last unterminated line),
  // on a read error, or once a stop was requested.
  std::optional<InputLine> next_line();

  std::size_t longest_line() const { return longest_line_; }

  // Wakes next_line() and makes it return nullopt. Safe from any thread.
  void request_stop();

 private:
  int fd_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::size_t longest_line_;
  std::string pending_;
  bool skipping_ = false;  // the rest of a line that was too long
  bool input_ended_ = false;
};

}  // namespace movri
