#pragma once
// A bounded ring of the chunks a pair's bridge moved: per chunk a sequence
// number, its direction, the time it was read and its bytes. The bytes share
// one buffer of the ring's capacity; the headers one array of capacity / 32
// entries, so a stream of tiny chunks is bounded as well. When either is
// full the oldest chunks go first, and their bytes are counted as dropped.
// An append allocates nothing. Not thread-safe: its owner locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movri {

enum class TrafficDirection : std::uint8_t { a_to_b, b_to_a };

struct TrafficChunk {
  std::uint64_t seq = 0;
  TrafficDirection dir = TrafficDirection::a_to_b;
  std::int64_t time_us = 0;  // since the Unix epoch
  std::string data;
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
};

class TrafficRing {
 public:
  static constexpr std::size_t bytes_per_header = 32;

  // The first chunk appended gets next_seq.
  TrafficRing(std::size_t capacity, std::uint64_t next_seq);

  // A chunk longer than the capacity keeps only its newest bytes.
  void append(TrafficDirection dir, std::int64_t time_us, std::span<const char> data);

  // A ring of the new capacity with the newest chunks that fit; the others
  // count as dropped. Sequence numbers and the dropped count carry on.
  TrafficRing resized(std::size_t capacity) const;

  TrafficRingState state() const;

  // The kept chunks from `from` on (the oldest kept when from is absent or
  // already dropped), whole, while their bytes stay within max_bytes; the
  // first one is given even when it alone is larger, so a reader always
  // gets on.
  TrafficSlice read(std::optional<std::uint64_t> from, std::size_t max_bytes) const;

 private:
  struct Header {
    std::uint64_t seq;
    std::int64_t time_us;
    std::uint32_t offset;  // into bytes_
    std::uint32_t length;
    TrafficDirection dir;
  };

  void drop_oldest();
  const Header& header(std::size_t index) const { return headers_[(oldest_ + index) % header_capacity_]; }
  void copy_out(const Header& header, std::string& into) const;

  std::size_t capacity_;
  std::size_t header_capacity_;
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<Header[]> headers_;
  std::size_t oldest_ = 0;      // index of the oldest header
  std::size_t count_ = 0;       // headers kept
  std::size_t byte_start_ = 0;  // offset of the oldest kept byte
  std::size_t byte_count_ = 0;  // bytes kept
  std::uint64_t next_seq_;
  std::uint64_t dropped_bytes_ = 0;
};

}  // namespace movri
