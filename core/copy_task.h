#pragma once
// One direction of a pair's bridge: moves bytes from one master to the other
// in chunks of at most 8 192 bytes and counts them. The task never waits by
// itself: its bridge thread runs step() when there may be something to do,
// and step() says what the task waits for next. When the thread lets its
// reactor perform the read or write the task waits for, took() and put()
// hand the outcome back.

#include "core/traffic_monitor.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace movri {

using ByteCounter = std::atomic<std::uint64_t>;

// What a task needs before its next step can make progress.
enum class CopyWait {
  data,     // the source may have nothing: read it once it is readable
  room,     // the destination is full: wait until it is writable
  retry,    // the source reports end of file or EIO: try again after a pause
  ended,    // an error the task cannot go past: it does nothing more
};

class CopyTask {
 public:
  static constexpr std::size_t chunk_capacity = 8192;
  // A read this long found a full terminal buffer (4 KiB), so more is
  // probably queued behind it: one more read fills the chunk, and the
  // destination gets one write where it would get two. Each write to a
  // master wakes the kernel's flush worker, which costs more than the read.
  static constexpr std::size_t top_up_from = 4095;

  // monitor receives a copy of each chunk read while it is on, as dir.
  CopyTask(int source, int destination, std::shared_ptr<ByteCounter> counter,
           std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir);

  // Moves at most one chunk: reads one (unless one is still being written)
  // and writes it, until a call would block or the task ends. A chunk is counted once it is fully
  // written, or given up because the destination answered EIO.
  CopyWait step();

  // Where the next chunk is read to, after step() said data.
  std::span<char> read_space() { return buffer_; }
  // What of the current chunk is still to be written, after step() said room.
  std::span<const char> unwritten() const {
    return std::span<const char>(buffer_).subspan(written_, chunk_length_ - written_);
  }

  // The outcome of a read into read_space() or a write of unwritten(): the
  // byte count (0 for a read at end of file), or -1 and the errno value.
  // Returns what the task waits for, or nothing when step() may go on now.
  std::optional<CopyWait> took(ssize_t got, int error);
  std::optional<CopyWait> put(ssize_t count, int error);

 private:
  void top_up();

  int source_;
  int destination_;
  std::shared_ptr<ByteCounter> counter_;
  std::shared_ptr<TrafficMonitor> monitor_;
  TrafficDirection dir_;
  std::size_t chunk_length_ = 0;
  std::size_t written_ = 0;
  std::array<char, chunk_capacity> buffer_{};
};

}  // namespace movri
