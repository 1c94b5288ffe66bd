#pragma once
// Standard input of the headless host, line by line, until end of input or
// until a stop is requested (SIGINT, SIGTERM). A line may be at most
// longest_line bytes: a longer one is reported as soon as it is too long and
// skipped up to its newline, so what is held stays bounded whatever arrives.
// With a line patience, a line begun and not ended within it is reported too,
// so that a client who never ends a line holds its place no longer.

#include "base/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace movri {

struct InputLine {
  std::string text;       // without its newline
  bool too_long = false;    // text is empty then
  bool unfinished = false;  // begun and not ended within the line patience; text is empty then
};

class LineReader {
 public:
  static constexpr std::size_t default_longest_line = 1 << 20;

  explicit LineReader(int fd, std::size_t longest_line = default_longest_line,
                      std::optional<std::chrono::milliseconds> line_patience = std::nullopt);

  // The next line; nullopt at end of input (after a last unterminated line),
  // on a read error, or once a stop was requested. After a line reported
  // unfinished, the caller is to stop reading.
  std::optional<InputLine> next_line();

  std::size_t longest_line() const { return longest_line_; }
  std::optional<std::chrono::milliseconds> line_patience() const { return line_patience_; }

  // Wakes next_line() and makes it return nullopt. Safe from any thread.
  void request_stop();

 private:
  int fd_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::size_t longest_line_;
  std::optional<std::chrono::milliseconds> line_patience_;
  std::optional<std::chrono::steady_clock::time_point> line_begun_;  // the first byte of the line in hand
  std::string pending_;
  bool skipping_ = false;  // the rest of a line that was too long
  bool input_ended_ = false;
};

}  // namespace movri
