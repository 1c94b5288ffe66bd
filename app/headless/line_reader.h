#pragma once
// Standard input of the headless host, line by line, until end of input or
// until a stop is requested (SIGINT, SIGTERM).

#include "core/unique_fd.h"

#include <optional>
#include <string>

namespace movri {

class LineReader {
 public:
  explicit LineReader(int fd);

  // The next line without its newline; nullopt at end of input (after a last
  // unterminated line), on a read error, or once a stop was requested.
  std::optional<std::string> next_line();

  // Wakes next_line() and makes it return nullopt. Safe from any thread.
  void request_stop();

 private:
  int fd_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::string pending_;
  bool input_ended_ = false;
};

}  // namespace movri
