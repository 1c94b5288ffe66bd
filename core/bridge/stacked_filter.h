#pragma once
// Two filters one after the other on one direction: what the first lets
// through, the second sees (a side's taps see the bytes as the side gets
// them, after its frame's data bits).

#include "core/bridge/chunk_filter.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace movri {

class StackedFilter : public ChunkFilter {
 public:
  StackedFilter(std::shared_ptr<ChunkFilter> first, std::shared_ptr<ChunkFilter> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  std::size_t pass(std::span<char> chunk) override { return pass(chunk, chunk.size()); }
  // The first may add bytes (into its room) and hold the chunk back; the
  // second only keeps or shortens what the first let through.
  std::size_t room() const override { return first_->room(); }
  std::size_t pass(std::span<char> buffer, std::size_t length) override {
    std::size_t kept = std::min(buffer.size(), first_->pass(buffer, length));
    if (kept == 0) return 0;
    return std::min(kept, second_->pass(buffer.first(kept)));
  }
  std::chrono::milliseconds hold() const override { return first_->hold(); }
  bool pending() const override { return first_->pending(); }
  std::size_t next_piece(std::span<char> buffer) override {
    std::size_t length = std::min(buffer.size(), first_->next_piece(buffer));
    if (length == 0) return 0;
    return std::min(length, second_->pass(buffer.first(length)));
  }

 private:
  std::shared_ptr<ChunkFilter> first_;
  std::shared_ptr<ChunkFilter> second_;
};

}  // namespace movri
