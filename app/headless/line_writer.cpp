/*
 * Queues lines from many threads and lets one thread write them to the descriptor. An answer
 * passes through reserve_answer(), write_answer() and write_lines(), which gives its place back
 * once the line is written; events skip the reservation. One mutex guards the queue and the
 * counters, and one condition variable serves the writing thread, those waiting for a place and
 * drain(), which is why changes are announced with notify_all().
 */
#include "app/headless/line_writer.h"

#include "app/headless/request_line.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace movri {

namespace {

LineText line_text(const Json& line) {
  // Texts are UTF-8 already; replace rather than fail should anything slip through.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\n');
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

LineText event_line_text(std::string_view event, const Json& payload) {
  return line_text(event_line(event, payload));
}

// Limits of 0 are raised to 1, or full() would hold with nothing owed and a reservation would wait
// until stop_waiting(). thread_ is declared last, so the other members exist before write_lines()
// uses them.
LineWriter::LineWriter(int fd, std::size_t most_answers_owed, std::size_t most_answer_bytes)
    : fd_(fd),
      most_answers_owed_(std::max<std::size_t>(most_answers_owed, 1)),
      most_answer_bytes_(std::max<std::size_t>(most_answer_bytes, 1)),
      thread_([this] { write_lines(); }) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool LineWriter::full() const { return answers_owed_ >= most_answers_owed_ || answer_bytes_ >= most_answer_bytes_; }

bool LineWriter::reserve_answer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !full() || stopped_waiting_; });
  if (stopped_waiting_) return false;
  ++answers_owed_;
  return true;
}

bool LineWriter::reserve_answer(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, within, [&] { return !full() || stopped_waiting_; }) || stopped_waiting_) return false;
  ++answers_owed_;
  return true;
}

void LineWriter::stop_waiting() {
  {
    std::lock_guard lock(mutex_);
    stopped_waiting_ = true;
  }
  changed_.notify_all();
}

void LineWriter::write_answer(const Json& line) { enqueue({{}, line_text(line)}); }

void LineWriter::emit(std::string_view event, const Json& payload) {
  enqueue({std::string(event), event_line_text(event, payload)});
}

void LineWriter::emit_text(std::string_view event, LineText text) {
  enqueue({std::string(event), std::move(text)});
}

bool LineWriter::drain(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  // The queue alone is not enough: the last line has left it while it is still being written.
  return changed_.wait_for(lock, within, [&] { return waiting_.empty() && !writing_; });
}

void LineWriter::enqueue(Line line) {
  {
    std::lock_guard lock(mutex_);
    // The newer event joins at the back, so with stats, answer A waiting, new stats go out after
    // A. A line already being written is no longer in waiting_ and is not replaced.
    if (!line.event.empty())
      std::erase_if(waiting_, [&](const Line& waiting) { return waiting.event == line.event; });
    else
      answer_bytes_ += line.text->size();
    waiting_.push_back(std::move(line));
  }
  changed_.notify_all();
}

void LineWriter::write_lines() {
  for (;;) {
    Line line;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
      // Reached with an empty queue only when stopping, so lines queued before destruction are
      // still handled.
      if (waiting_.empty()) return;
      line = std::move(waiting_.front());
      waiting_.pop_front();
      writing_ = true;
    }
    // Written without the mutex, so a slow reader holds up this thread and not those that queue
    // lines.
    write_out(*line.text);
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
      if (line.event.empty()) {
        // Given back even when the reader is gone, so reservations do not get stuck. An answer
        // queued without a reservation would wrap this unsigned count below zero.
        --answers_owed_;
        answer_bytes_ -= line.text->size();
      }
    }
    changed_.notify_all();
  }
}

void LineWriter::write_out(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && !reader_gone_) {
    ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd writable{fd_, POLLOUT, 0};
      ::poll(&writable, 1, -1);
    } else if (!(written < 0 && errno == EINTR)) {
      reader_gone_ = true;  // nobody is left to tell: what is left is dropped
    }
  }
}

}  // namespace movri
