#pragma once
// The taps of one side of a pair, as the relay's thread serves them: the
// filter on the direction toward the side hands each chunk (as the side gets
// it) to every tap, and the taps' writes go the way the side's own
// program's writes go (through its TapRoute). Only the relay's thread touches it.

#include "core/bridge/chunk_filter.h"
#include "core/taps/tap.h"
#include "core/taps/tap_route.h"

#include <memory>
#include <vector>

namespace movri {

class SideTaps : public ChunkFilter {
 public:
  // onward: the direction the side's program's writes take.
  explicit SideTaps(TrafficDirection onward) : onward_(onward) {}

  std::size_t pass(std::span<char> chunk) override {
    for (const auto& tap : taps_) tap->deliver(chunk);
    return chunk.size();
  }

  // None while the pair has no relay (a device pair's device is away).
  void set_route(std::shared_ptr<TapRoute> route) { route_ = std::move(route); }
  SendOutcome forward(std::string bytes) {
    return route_ ? route_->send_here(onward_, std::move(bytes)) : SendOutcome::gone;
  }

  void add(std::shared_ptr<Tap> tap) { taps_.push_back(std::move(tap)); }
  void remove(const std::shared_ptr<Tap>& tap) { std::erase(taps_, tap); }

 private:
  TrafficDirection onward_;
  std::shared_ptr<TapRoute> route_;
  std::vector<std::shared_ptr<Tap>> taps_;
};

}  // namespace movri
