#pragma once
// A bounded ring of the chunks a pair's bridge moved: per chunk a sequence
// number, its direction, the time it was delivered, whether it was sent from
// here rather than by a side, and its bytes. The bytes share one buffer of
// the ring's capacity; the headers (16 bytes each, the sequence number is
// implied by the position) one array of capacity / 256 entries, so a stream
// of tiny chunks is bounded as well and the headers add a sixteenth to the
// ring's memory. When either is full the oldest chunks go first, and their
// bytes are counted as dropped.
//
// A line event (a side's DTR, RTS, RI or break changed, or it sent a break)
// is an entry of its own among the chunks, in the order things happened: a
// header with no bytes, its event packed into the header's spare bits, so
// the byte counts and offsets are those of the bytes alone.
//
// The ring maps its memory itself and unmaps it when destroyed: the pages go
// back to the system at once, where freed heap blocks of this size would stay
// with the process. An append allocates nothing. Not thread-safe: its owner
// locks.

#include "core/monitor/fault_event.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movri {

enum class TrafficDirection : std::uint8_t { a_to_b, b_to_a };

// What changed on a side's line; the side is the entry's direction's sender
// (a_to_b: side A). break_held: the side holds a break (on) or let it go
// (off); break_sent: the side sent a break, which the other side received.
enum class LineEventKind : std::uint8_t { dtr, rts, ri, break_held, break_sent };

struct LineEvent {
  LineEventKind kind = LineEventKind::dtr;
  bool on = false;

  bool operator==(const LineEvent&) const = default;
};

struct TrafficChunk {
  std::uint64_t seq = 0;
  TrafficDirection dir = TrafficDirection::a_to_b;
  std::int64_t time_us = 0;  // since the Unix epoch
  std::string data;
  bool sent = false;  // written into the pair from here, not by the other side
  std::optional<LineEvent> line = std::nullopt;  // set for a line event, which has no data
  std::optional<FaultEvent> fault = std::nullopt;  // set for a fault event, which has no data
};

// Where the ring stands: chunks first_seq..next_seq-1 are kept.
struct TrafficRingState {
  std::size_t capacity = 0;
  std::uint64_t first_seq = 0;
  std::uint64_t next_seq = 0;
  std::uint64_t dropped_bytes = 0;
};

// Copied out of the ring: whole chunks in order, and whether more follow.
struct TrafficSlice {
  TrafficRingState state;
  std::vector<TrafficChunk> chunks;
  bool more = false;
  std::uint64_t skipped_bytes = 0;  // see read_newest()
  // The bytes the ring took in before the first chunk given (all of them
  // when none is): where the slice starts in the recorded stream.
  std::uint64_t bytes_before = 0;
};

class TrafficRing {
 public:
  static constexpr std::size_t bytes_per_header = 256;

  // The first chunk appended gets next_seq. Throws std::bad_alloc when the
  // system has not the memory.
  TrafficRing(std::size_t capacity, std::uint64_t next_seq);
  TrafficRing(TrafficRing&& other) noexcept;
  TrafficRing& operator=(TrafficRing&& other) noexcept;
  ~TrafficRing();

  // A chunk longer than the capacity keeps only its newest bytes.
  void append(TrafficDirection dir, std::int64_t time_us, std::span<const char> data, bool sent = false);

  // A line event of the side dir comes from; it holds no bytes.
  void append_line(TrafficDirection dir, std::int64_t time_us, LineEvent event);
  // A seeded fault that struck direction dir. Kept as an entry of
  // fault_event_size bytes, which count as the ring's bytes do.
  void append_fault(TrafficDirection dir, std::int64_t time_us, const FaultEvent& event);

  // A ring of the new capacity with the newest chunks that fit; the others
  // count as dropped. Sequence numbers and the dropped count carry on.
  // Throws std::bad_alloc as the constructor does.
  TrafficRing resized(std::size_t capacity) const;

  // The memory the ring maps, headers included.
  std::size_t footprint() const { return mapped_size_; }

  TrafficRingState state() const;

  // The kept chunks from `from` on (the oldest kept when from is absent or
  // already dropped), whole, while their bytes stay within max_bytes; the
  // first one is given even when it alone is larger, so a reader always
  // gets on.
  TrafficSlice read(std::optional<std::uint64_t> from, std::size_t max_bytes) const;
  // The same, except when the chunks from `from` on hold more than
  // max_bytes: then the newest of them that fit (at least one), and
  // skipped_bytes counts the bytes of those passed over.
  TrafficSlice read_newest(std::optional<std::uint64_t> from, std::size_t max_bytes) const;

 private:
  struct Header {
    std::int64_t time_us;
    std::uint32_t offset;  // into bytes_
    std::uint32_t length : 25;  // up to max_capacity (1 << 24) and more
    std::uint32_t a_to_b : 1;
    std::uint32_t sent : 1;
    std::uint32_t line : 1;  // a line event, length 0; or with line_kind fault_entry, a fault event
    std::uint32_t line_kind : 3;
    std::uint32_t line_on : 1;
  };
  static_assert(sizeof(Header) == 16);
  static constexpr std::uint32_t fault_entry = 7;  // a line_kind no LineEventKind takes
  void fill(TrafficChunk& chunk, const Header& header) const;

  void drop_oldest();
  void append_header(TrafficDirection dir, std::int64_t time_us, std::span<const char> data, bool sent,
                     std::optional<LineEvent> line);
  const Header& header(std::size_t index) const { return headers_[(oldest_ + index) % header_capacity_]; }
  std::uint64_t first_seq() const { return next_seq_ - count_; }
  std::size_t kept_bytes_before(std::size_t index) const;
  void copy_out(const Header& header, std::string& into) const;

  std::size_t capacity_;
  std::size_t header_capacity_;
  std::size_t mapped_size_;
  void* mapped_;           // the headers, then the bytes
  Header* headers_;
  char* bytes_;
  std::size_t oldest_ = 0;      // index of the oldest header
  std::size_t count_ = 0;       // headers kept
  std::size_t byte_start_ = 0;  // offset of the oldest kept byte
  std::size_t byte_count_ = 0;  // bytes kept
  std::uint64_t next_seq_;
  std::uint64_t dropped_bytes_ = 0;
};

}  // namespace movri
