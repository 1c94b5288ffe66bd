#include "app/headless/line_writer.h"

#include "app/headless/request_line.h"

#include <cerrno>
#include <unistd.h>

namespace movri {

void LineWriter::write_line(const Json& line) {
  // Texts are UTF-8 already; replace rather than fail should anything slip through.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the reader has gone: nobody is left to tell
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void LineWriter::emit(std::string_view event, const Json& payload) { write_line(event_line(event, payload)); }

}  // namespace movri
