#pragma once
// Lets through the bits of each byte that the sender's frame carries: with 7
// data bits the top bit never crosses. The mask is the sender's, changed by
// its side as a supervised program sets its frame; it is read once a chunk.

#include "core/bridge/chunk_filter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace movri {

class DataBitsFilter : public ChunkFilter {
 public:
  explicit DataBitsFilter(std::shared_ptr<const std::atomic<std::uint8_t>> mask) : mask_(std::move(mask)) {}

  std::size_t pass(std::span<char> chunk) override {
    auto mask = static_cast<char>(mask_->load(std::memory_order_relaxed));
    if (mask != static_cast<char>(0xff))
      for (char& byte : chunk) byte = static_cast<char>(byte & mask);
    return chunk.size();
  }

 private:
  std::shared_ptr<const std::atomic<std::uint8_t>> mask_;
};

}  // namespace movri
