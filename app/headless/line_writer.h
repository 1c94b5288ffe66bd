#pragma once
// The output of one client of the headless host (its stdout, or a connection
// to the service): whole lines only, one JSON object each, written in order by
// a thread of its own, so that a reader who stops reading never holds up a
// caller (the runtime's workers carry every pair's traffic and must not wait
// on a client).
//
// What waits is bounded. Answers are never dropped: the request reader takes
// a place for each answer before it hands the request on, and waits while too
// many answers are owed, or too many bytes of them wait (the host runs a
// client's requests one at a time, so at most one large answer more is on its
// way; the few that run beside, the updater's, answer in a few hundred bytes).
// Events are snapshots: an event that is still waiting is replaced by a newer
// one of the same name, so a lagging reader gets the newest "vsp:stats" and
// no backlog.

#include "app/commands/event_sink.h"
#include "base/json.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace movri {

// An event as the line a writer sends, newline included. Shared: the service
// sends one event to every client, and a traffic event's line is megabytes.
using LineText = std::shared_ptr<const std::string>;
LineText event_line_text(std::string_view event, const Json& payload);

class LineWriter : public EventSink {
 public:
  static constexpr std::size_t default_most_answers_owed = 64;
  static constexpr std::size_t default_most_answer_bytes = 4 << 20;

  explicit LineWriter(int fd, std::size_t most_answers_owed = default_most_answers_owed,
                      std::size_t most_answer_bytes = default_most_answer_bytes);
  // Writes what is still waiting, then stops the thread.
  ~LineWriter() override;

  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Takes a place for one answer; waits while most_answers_owed are owed or
  // most_answer_bytes of answers wait. False, without a place, once
  // stop_waiting() was called.
  bool reserve_answer();
  // The same, waiting at most within; false when no place came free.
  bool reserve_answer(std::chrono::milliseconds within);
  // Makes every reserve_answer(), now and later, return false at once. Safe from any thread.
  void stop_waiting();
  // Queues an answer whose place was reserved; never waits.
  void write_answer(const Json& line);
  // Queues an event line in place of a waiting one of the same name; never waits.
  void emit(std::string_view event, const Json& payload) override;
  // The same with the line already made (event_line_text), for an event many writers send.
  void emit_text(std::string_view event, LineText text);

  // Waits at most within until every queued line is written (or the reader is gone).
  bool drain(std::chrono::milliseconds within);

 private:
  struct Line {
    std::string event;  // empty for an answer
    LineText text;
  };

  bool full() const;  // with mutex_ held
  void enqueue(Line line);
  void write_lines();
  void write_out(const std::string& text);

  const int fd_;
  const std::size_t most_answers_owed_;
  const std::size_t most_answer_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Line> waiting_;
  std::size_t answers_owed_ = 0;    // reserved and not yet written
  std::size_t answer_bytes_ = 0;    // of the answers queued and not yet written
  bool stopped_waiting_ = false;
  bool writing_ = false;          // a line taken from waiting_ is being written
  bool stopping_ = false;
  bool reader_gone_ = false;  // only the writing thread uses it
  std::thread thread_;
};

}  // namespace movri
