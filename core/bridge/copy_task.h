#pragma once
// One direction of a pair's bridge: moves bytes from one master to the other
// in chunks of at most 8 192 bytes and counts them; bytes sent from here
// (see send()) go the same way, as chunks of their own between the source's. The task never waits by
// itself: its bridge thread runs step() when there may be something to do,
// and step() says what the task waits for next. When the thread lets its
// reactor perform the read or write the task waits for, took() and put()
// hand the outcome back.
//
// Endpoints. The source and the destination are Endpoints (endpoint.h),
// each over a non-blocking descriptor that the bridge thread has registered
// with its reactor: a PTY master today. Whatever else carries bytes as such
// a descriptor plugs in as it is: a real tty opened non-blocking is the
// endpoint of a device pair, with its line settings read from it as a
// master's are; a connection whose protocol escapes the data is that
// descriptor's endpoint with the protocol's layer stacked on it. What is not a descriptor
// comes in through send(): a replayed side is a source whose chunks are sent
// at their recorded moments (paced like the rest, counted, monitored as
// sent). What changes or copies the bytes on the way is a ChunkFilter
// (set_filter): a seeded fault, or a tap that hands a copy of each chunk to
// further links (posted to their threads, never waited for: a filter runs
// on its bridge's thread and must not block it).

#include "core/bridge/chunk_filter.h"
#include "core/bridge/endpoint.h"
#include "core/monitor/traffic_monitor.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace movri {

using ByteCounter = std::atomic<std::uint64_t>;

// What a task needs before its next step can make progress.
enum class CopyWait {
  data,     // the source may have nothing: read it once it is readable
  room,     // the destination is full: wait until it is writable
  retry,    // the source reports end of file or EIO: try again after a pause
  ended,    // an error the task cannot go past: it does nothing more
  turn,     // moved its share of chunks: the other pairs of the thread go first
  held,     // its filter holds the chunk back: step again at held_until()
};

class CopyTask {
 public:
  static constexpr std::size_t chunk_capacity = 8192;

  // monitor receives a copy of each chunk delivered while it is on, as dir.
  // The endpoints outlive the task.
  CopyTask(Endpoint& source, Endpoint& destination, std::shared_ptr<ByteCounter> counter,
           std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir);

  // Reads a chunk (unless one is still being written) and writes it; goes on
  // with the next while the source keeps its buffer full, up to
  // chunks_per_turn, until a call would block or the task ends. A chunk is
  // counted once it is fully written, or given up because the destination
  // answered EIO.
  CopyWait step();

  // Paced, step() writes the chunk the bridge thread read with read() (what
  // the pacer allows) and goes no further; the thread holds each chunk until
  // the line would have carried it.
  bool paced() const { return paced_; }
  void set_paced(bool paced) { paced_ = paced; }

  // One read of at most `most` bytes as the next chunk: from what send()
  // queued while there is some, else from the source. Returns what the task
  // waits for, or nothing when the chunk is ready to write.
  std::optional<CopyWait> read(std::size_t most);

  // Queues bytes to be written to the destination as if the source had sent
  // them, after the chunk under way. The caller then makes the task read
  // again (a wait for the source's data does not see them).
  void send(std::string bytes);
  // What each chunk read from the source goes through before it is written
  // (see ChunkFilter); none: the bytes cross as they came.
  // A filter replaced while it still has pieces of a chunk hands them out
  // first: the rest of that chunk is not lost.
  void set_filter(std::shared_ptr<ChunkFilter> filter) {
    if (filter_ && filter_ != filter && filter_->pending()) finishing_ = filter_;
    filter_room_ = filter ? std::min(filter->room(), buffer_.size() - 1) : 0;
    filter_ = std::move(filter);
  }
  // When a chunk its filter holds back may go, after step() said held.
  std::chrono::steady_clock::time_point held_until() const { return held_until_.value_or(std::chrono::steady_clock::time_point{}); }
  // What send() queued that the destination has not taken yet.
  std::size_t queued_bytes() const { return outbox_bytes_; }

  // Where the next chunk is read to, after step() said data.
  std::span<char> read_space() { return std::span<char>(buffer_).first(readable()); }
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
  // A read this long emptied a full terminal buffer (Linux hands out at most
  // 4 095 bytes per read of a pseudo-terminal), so more probably waits behind
  // it.
  static constexpr std::size_t full_terminal_read = 4095;
  // While its source streams, a task moves this many chunks before the other
  // pairs of its thread get their turn.
  static constexpr int chunks_per_turn = 8;

  // One more read after a full one fills the chunk: the destination then
  // gets one write where it would get two, and each write to a master wakes
  // the kernel's flush worker, which costs more than the read.
  void top_up();
  // Up to this much of the buffer is read into; the rest is the filter's room.
  std::size_t readable() const { return buffer_.size() - filter_room_; }
  void filter_chunk();
  // The filter whose pieces go next, if any has some.
  ChunkFilter* cutting();
  // A chunk held back whose time has not come; clears the hold once it has.
  bool holding();

  Endpoint& source_;
  Endpoint& destination_;
  std::shared_ptr<ByteCounter> counter_;
  std::shared_ptr<TrafficMonitor> monitor_;
  TrafficDirection dir_;
  bool paced_ = false;
  bool source_streams_ = false;  // the last read found a full terminal buffer
  bool chunk_sent_ = false;      // the chunk under way came from send()
  bool chunk_monitored_ = false; // the monitor was on when the chunk was taken
  std::deque<std::string> outbox_;
  std::size_t outbox_taken_ = 0;  // of outbox_.front()
  std::size_t outbox_bytes_ = 0;  // in outbox_, less outbox_taken_
  std::size_t chunk_length_ = 0;
  std::size_t written_ = 0;
  std::shared_ptr<ChunkFilter> filter_;
  std::shared_ptr<ChunkFilter> finishing_;  // replaced with pieces left
  std::size_t filter_room_ = 0;
  std::optional<std::chrono::steady_clock::time_point> held_until_;
  std::array<char, chunk_capacity> buffer_{};
};

}  // namespace movri
