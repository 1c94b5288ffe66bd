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

  std::size_t pass(std::span<char> chunk) override {
    std::size_t kept = std::min(chunk.size(), first_->pass(chunk));
    if (kept == 0) return 0;
    return std::min(kept, second_->pass(chunk.first(kept)));
  }

 private:
  std::shared_ptr<ChunkFilter> first_;
  std::shared_ptr<ChunkFilter> second_;
};

}  // namespace movri
