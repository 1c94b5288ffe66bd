#pragma once
// Standard output of the headless host: whole lines only, one JSON object
// each, written under one lock and flushed, from any thread. Events go the
// same way, so answers and events never interleave within a line.

#include "app/event_sink.h"
#include "core/json.h"

#include <mutex>

namespace movri {

class LineWriter : public EventSink {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  void write_line(const Json& line);
  void emit(std::string_view event, const Json& payload) override;

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace movri
