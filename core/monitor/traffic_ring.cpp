/*
 * Keeps a bounded history of chunks and events in one anonymous mapping, an array of headers
 * followed by a byte buffer, both used as rings. Every append goes through append_header, which
 * drops the oldest entries until the new one fits and then writes its bytes and header. Positions
 * are counted from the oldest entry, and since first_seq() is next_seq_ less count_, dropping an
 * entry moves the first number on by itself. Reads turn a sequence number into such a position and
 * copy entries out, so a slice does not point into the ring.
 */
#include "core/monitor/traffic_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace movri {

// Example: a capacity of 4096 gives 16 headers, and 16 * 16 + 4096 = 4352 bytes are mapped.
TrafficRing::TrafficRing(std::size_t capacity, std::uint64_t next_seq)
    : capacity_(capacity),
      header_capacity_(std::max<std::size_t>(1, capacity / bytes_per_header)),
      mapped_size_(header_capacity_ * sizeof(Header) + capacity),
      // The pages of a large ring are touched only as traffic fills them.
      mapped_(::mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)),
      next_seq_(next_seq) {
  if (mapped_ == MAP_FAILED) throw std::bad_alloc();
  headers_ = static_cast<Header*>(mapped_);
  bytes_ = reinterpret_cast<char*>(headers_ + header_capacity_);
}

// The source is left with MAP_FAILED, so its destructor unmaps nothing. Its other members keep
// their old values, so it may only be destroyed or assigned to.
TrafficRing::TrafficRing(TrafficRing&& other) noexcept
    : capacity_(other.capacity_),
      header_capacity_(other.header_capacity_),
      mapped_size_(other.mapped_size_),
      mapped_(std::exchange(other.mapped_, MAP_FAILED)),
      headers_(other.headers_),
      bytes_(other.bytes_),
      oldest_(other.oldest_),
      count_(other.count_),
      byte_start_(other.byte_start_),
      byte_count_(other.byte_count_),
      next_seq_(other.next_seq_),
      dropped_bytes_(other.dropped_bytes_) {}

// Swapped: the other ring's destructor unmaps what this one had.
TrafficRing& TrafficRing::operator=(TrafficRing&& other) noexcept {
  std::swap(capacity_, other.capacity_);
  std::swap(header_capacity_, other.header_capacity_);
  std::swap(mapped_size_, other.mapped_size_);
  std::swap(mapped_, other.mapped_);
  std::swap(headers_, other.headers_);
  std::swap(bytes_, other.bytes_);
  std::swap(oldest_, other.oldest_);
  std::swap(count_, other.count_);
  std::swap(byte_start_, other.byte_start_);
  std::swap(byte_count_, other.byte_count_);
  std::swap(next_seq_, other.next_seq_);
  std::swap(dropped_bytes_, other.dropped_bytes_);
  return *this;
}

TrafficRing::~TrafficRing() {
  if (mapped_ != MAP_FAILED) ::munmap(mapped_, mapped_size_);
}

// Needs count_ > 0. The bytes stay in place and are merely given up for overwriting; a line event
// has length 0 and moves the header index alone.
void TrafficRing::drop_oldest() {
  const Header& oldest = headers_[oldest_];
  dropped_bytes_ += oldest.length;
  byte_start_ = (byte_start_ + oldest.length) % capacity_;
  byte_count_ -= oldest.length;
  oldest_ = (oldest_ + 1) % header_capacity_;
  --count_;
}

void TrafficRing::append(TrafficDirection dir, std::int64_t time_us, std::span<const char> data, bool sent) {
  append_header(dir, time_us, data, sent, std::nullopt);
}

void TrafficRing::append_line(TrafficDirection dir, std::int64_t time_us, LineEvent event) {
  append_header(dir, time_us, {}, false, event);
}

// The encoded event travels as ordinary bytes, and line_kind fault_entry marks it so that fill()
// decodes it instead of giving it out as data.
void TrafficRing::append_fault(TrafficDirection dir, std::int64_t time_us, const FaultEvent& event) {
  auto bytes = encode(event);
  append_header(dir, time_us, bytes, false, LineEvent{static_cast<LineEventKind>(fault_entry), false});
}

void TrafficRing::append_header(TrafficDirection dir, std::int64_t time_us, std::span<const char> data, bool sent,
                                std::optional<LineEvent> line) {
  // With a capacity of 4096, a chunk of 5000 loses its first 904 bytes. From here on data fits an
  // empty ring, so the loop below ends.
  if (data.size() > capacity_) {
    dropped_bytes_ += data.size() - capacity_;
    data = data.last(capacity_);
  }
  while (count_ > 0 && (byte_count_ + data.size() > capacity_ || count_ == header_capacity_)) drop_oldest();
  if (count_ == 0) byte_start_ = 0;  // an empty ring starts over: fewer chunks wrap

  std::size_t offset = (byte_start_ + byte_count_) % capacity_;
  // A line event has no bytes, and memcpy may not be given its null span.
  if (!data.empty()) {
    // A chunk may wrap: in a ring of 4096, 200 bytes at offset 4000 put 96 at the end and 104 at
    // the start.
    std::size_t first_part = std::min(data.size(), capacity_ - offset);
    std::memcpy(bytes_ + offset, data.data(), first_part);
    std::memcpy(bytes_, data.data() + first_part, data.size() - first_part);
  }
  byte_count_ += data.size();

  headers_[(oldest_ + count_) % header_capacity_] =
      Header{time_us, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(data.size()),
             dir == TrafficDirection::a_to_b, sent, line.has_value(),
             line ? static_cast<std::uint32_t>(line->kind) : 0u, line && line->on};
  ++next_seq_;
  ++count_;
}

// Kept chunks lie back to back from byte_start_, so where one starts says
// how many kept bytes come before it, without walking the headers (this is
// on every event's path). A distance of 0 past the first chunk can only mean
// a full ring before an empty chunk.
std::size_t TrafficRing::kept_bytes_before(std::size_t index) const {
  if (index >= count_) return byte_count_;
  std::size_t distance = (header(index).offset + capacity_ - byte_start_) % capacity_;
  return distance == 0 && index > 0 ? byte_count_ : distance;
}

TrafficRingState TrafficRing::state() const {
  return {capacity_, first_seq(), next_seq_, dropped_bytes_};
}

void TrafficRing::copy_out(const Header& header, std::string& into) const {
  // Undoes the split made by append_header. into is overwritten, so resized() can use one string
  // for all its chunks.
  std::size_t first_part = std::min<std::size_t>(header.length, capacity_ - header.offset);
  into.assign(bytes_ + header.offset, first_part);
  into.append(bytes_, header.length - first_part);
}

void TrafficRing::fill(TrafficChunk& chunk, const Header& header) const {
  copy_out(header, chunk.data);
  chunk.sent = header.sent;
  // Asked first because a fault entry has the line bit set as well, and its line_kind is not a
  // LineEventKind.
  if (header.line && header.line_kind == fault_entry) {
    chunk.fault = decode_fault_event(chunk.data);
    chunk.data.clear();
  } else if (header.line) {
    chunk.line = LineEvent{static_cast<LineEventKind>(header.line_kind), header.line_on != 0};
  }
}

TrafficSlice TrafficRing::read(std::optional<std::uint64_t> from, std::size_t max_bytes) const {
  TrafficSlice slice;
  slice.state = state();
  // A number already dropped is moved up to the oldest kept; one at or past next_seq_ yields no
  // chunks, and more is false.
  std::uint64_t start = std::max(from.value_or(0), slice.state.first_seq);
  std::size_t index = start < next_seq_ ? static_cast<std::size_t>(start - slice.state.first_seq) : count_;
  slice.bytes_before = slice.state.dropped_bytes + kept_bytes_before(index);
  std::size_t taken = 0;
  for (; index < count_; ++index) {
    const Header& next = header(index);
    if (!slice.chunks.empty() && taken + next.length > max_bytes) break;
    taken += next.length;
    TrafficChunk& chunk = slice.chunks.emplace_back();
    chunk.seq = slice.state.first_seq + index;
    chunk.dir = next.a_to_b ? TrafficDirection::a_to_b : TrafficDirection::b_to_a;
    chunk.time_us = next.time_us;
    fill(chunk, next);
  }
  slice.more = index < count_;
  return slice;
}

TrafficSlice TrafficRing::read_newest(std::optional<std::uint64_t> from, std::size_t max_bytes) const {
  std::uint64_t start = std::max(from.value_or(0), first_seq());
  std::size_t index = start < next_seq_ ? static_cast<std::size_t>(start - first_seq()) : count_;
  std::size_t begin = count_;
  std::size_t taken = 0;
  // Walks back from the newest, taking that one whatever its size. Example: lengths 100, 200, 300
  // and a limit of 500 take 300, then 200, and leave 100 as skipped.
  while (begin > index && (begin == count_ || taken + header(begin - 1).length <= max_bytes))
    taken += header(--begin).length;
  std::uint64_t skipped = 0;
  for (std::size_t passed = index; passed < begin; ++passed) skipped += header(passed).length;
  TrafficSlice slice = read(first_seq() + begin, max_bytes);
  slice.skipped_bytes = skipped;
  return slice;
}

TrafficRing TrafficRing::resized(std::size_t capacity) const {
  std::size_t header_capacity = std::max<std::size_t>(1, capacity / bytes_per_header);
  // The newest chunks that fit together; at least the newest one, cut to size.
  std::size_t kept = 0;
  std::size_t kept_bytes = 0;
  while (kept < count_ && kept < header_capacity) {
    std::size_t length = header(count_ - 1 - kept).length;
    if (kept > 0 && kept_bytes + length > capacity) break;
    kept_bytes += length;
    ++kept;
  }
  std::size_t first = count_ - kept;
  // Numbered from the first kept chunk, so that appending the kept ones below ends at the same
  // next_seq_ as this ring's.
  TrafficRing ring(capacity, first_seq() + first);
  ring.dropped_bytes_ = dropped_bytes_;
  std::string data;
  // Only the chunks left behind are counted here; if the newest alone is too long, append_header
  // adds the bytes it cuts.
  for (std::size_t index = 0; index < first; ++index) ring.dropped_bytes_ += header(index).length;
  for (std::size_t index = first; index < count_; ++index) {
    copy_out(header(index), data);
    const Header& each = header(index);
    std::optional<LineEvent> line;
    // Fault entries pass through as raw bytes with their line_kind of fault_entry, without being
    // decoded.
    if (each.line) line = LineEvent{static_cast<LineEventKind>(each.line_kind), each.line_on != 0};
    ring.append_header(each.a_to_b ? TrafficDirection::a_to_b : TrafficDirection::b_to_a, each.time_us, data,
                       each.sent, line);
  }
  return ring;
}

}  // namespace movri
