/*
 * Cuts a byte stream into lines, waiting in poll() on the input and on a pipe that request_stop()
 * writes to. Each turn of the loop first tries to settle what is already in pending_, and reads
 * more only when no line can be returned, so several lines from one read come out over several
 * calls.
 */
#include "app/headless/line_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace movri {

LineReader::LineReader(int fd, std::size_t longest_line, std::optional<std::chrono::milliseconds> line_patience)
    : fd_(fd), longest_line_(longest_line), line_patience_(line_patience) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the stop pipe");
  stop_read_.reset(ends[0]);
  stop_write_.reset(ends[1]);
}

void LineReader::request_stop() {
  char wake = 1;
  [[maybe_unused]] auto ignored = ::write(stop_write_.get(), &wake, 1);
}

std::optional<InputLine> LineReader::next_line() {
  for (;;) {
    auto end = pending_.find('\n');
    if (skipping_) {
      if (end == std::string::npos) {
        pending_.clear();
      } else {
        pending_.erase(0, end + 1);
        skipping_ = false;
        line_begun_.reset();
        continue;
      }
    } else if (end != std::string::npos) {
      InputLine line{pending_.substr(0, end), end > longest_line_};
      if (line.too_long) line.text.clear();
      pending_.erase(0, end + 1);
      line_begun_.reset();
      return line;
    } else if (pending_.size() > longest_line_) {
      // The size is checked before each read, so pending_ never holds more than longest_line_ plus
      // one buffer of 65536 bytes.
      pending_.clear();
      skipping_ = true;
      return InputLine{{}, true};
    }
    if (input_ended_) {
      if (pending_.empty()) return std::nullopt;
      return InputLine{std::exchange(pending_, {})};
    }

    int wait = -1;
    if (line_patience_) {
      auto now = std::chrono::steady_clock::now();
      // The clock starts at the first wait with part of a line in hand and is not restarted by
      // later bytes, so a slow trickle cannot extend it. Skipping an overlong line counts as well.
      if (pending_.empty() && !skipping_) line_begun_.reset();
      else if (!line_begun_) line_begun_ = now;
      if (line_begun_) {
        auto left = *line_begun_ + *line_patience_ - now;
        if (left <= std::chrono::steady_clock::duration::zero()) return InputLine{{}, false, true};
        // Rounded up, since 0.4 ms cut to 0 would make poll() return at once, over and over, until
        // the time had passed.
        wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      }
    }

    pollfd watched[2] = {{fd_, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    int ready = ::poll(watched, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (ready == 0) continue;  // the line's time is up
    // The stop byte is never read, so the pipe stays readable and each later wait ends here too.
    // Complete lines already in pending_ are still returned first.
    if (watched[1].revents != 0) return std::nullopt;
    if (watched[0].revents == 0) continue;

    char buffer[65536];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      input_ended_ = true;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace movri
