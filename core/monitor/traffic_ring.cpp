#include "core/monitor/traffic_ring.h"

#include <algorithm>
#include <cstring>

namespace movri {

TrafficRing::TrafficRing(std::size_t capacity, std::uint64_t next_seq)
    : capacity_(capacity),
      header_capacity_(std::max<std::size_t>(1, capacity / bytes_per_header)),
      // Left uninitialised: the pages of a large ring are touched only as traffic fills them.
      bytes_(std::make_unique_for_overwrite<char[]>(capacity)),
      headers_(std::make_unique_for_overwrite<Header[]>(header_capacity_)),
      next_seq_(next_seq) {}

void TrafficRing::drop_oldest() {
  const Header& oldest = headers_[oldest_];
  dropped_bytes_ += oldest.length;
  byte_start_ = (byte_start_ + oldest.length) % capacity_;
  byte_count_ -= oldest.length;
  oldest_ = (oldest_ + 1) % header_capacity_;
  --count_;
}

void TrafficRing::append(TrafficDirection dir, std::int64_t time_us, std::span<const char> data) {
  if (data.size() > capacity_) {
    dropped_bytes_ += data.size() - capacity_;
    data = data.last(capacity_);
  }
  while (count_ > 0 && (byte_count_ + data.size() > capacity_ || count_ == header_capacity_)) drop_oldest();
  if (count_ == 0) byte_start_ = 0;  // an empty ring starts over: fewer chunks wrap

  std::size_t offset = (byte_start_ + byte_count_) % capacity_;
  std::size_t first_part = std::min(data.size(), capacity_ - offset);
  std::memcpy(bytes_.get() + offset, data.data(), first_part);
  std::memcpy(bytes_.get(), data.data() + first_part, data.size() - first_part);
  byte_count_ += data.size();

  headers_[(oldest_ + count_) % header_capacity_] = Header{next_seq_++, time_us, static_cast<std::uint32_t>(offset),
                                                           static_cast<std::uint32_t>(data.size()), dir};
  ++count_;
}

TrafficRingState TrafficRing::state() const {
  return {capacity_, count_ == 0 ? next_seq_ : header(0).seq, next_seq_, dropped_bytes_};
}

void TrafficRing::copy_out(const Header& header, std::string& into) const {
  std::size_t first_part = std::min<std::size_t>(header.length, capacity_ - header.offset);
  into.assign(bytes_.get() + header.offset, first_part);
  into.append(bytes_.get(), header.length - first_part);
}

TrafficSlice TrafficRing::read(std::optional<std::uint64_t> from, std::size_t max_bytes) const {
  TrafficSlice slice;
  slice.state = state();
  std::uint64_t start = std::max(from.value_or(0), slice.state.first_seq);
  std::size_t index = start < next_seq_ ? static_cast<std::size_t>(start - slice.state.first_seq) : count_;
  std::size_t taken = 0;
  for (; index < count_; ++index) {
    const Header& next = header(index);
    if (!slice.chunks.empty() && taken + next.length > max_bytes) break;
    taken += next.length;
    TrafficChunk& chunk = slice.chunks.emplace_back();
    chunk.seq = next.seq;
    chunk.dir = next.dir;
    chunk.time_us = next.time_us;
    copy_out(next, chunk.data);
  }
  slice.more = index < count_;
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
  TrafficRing ring(capacity, first < count_ ? header(first).seq : next_seq_);
  ring.dropped_bytes_ = dropped_bytes_;
  std::string data;
  for (std::size_t index = 0; index < first; ++index) ring.dropped_bytes_ += header(index).length;
  for (std::size_t index = first; index < count_; ++index) {
    copy_out(header(index), data);
    ring.append(header(index).dir, header(index).time_us, data);
  }
  return ring;
}

}  // namespace movri
