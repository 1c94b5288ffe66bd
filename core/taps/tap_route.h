#pragma once
// Where a shared side's taps meet their pair's relay: the direction toward
// the side carries their filter (each chunk the side receives reaches them),
// and their programs' writes are sent the way the side's own program's
// writes go. A PTY or device pair's is its bridge on its bridge thread; a
// remote pair's is its connection's relay.

#include "core/bridge/bridge_thread.h"
#include "core/bridge/chunk_filter.h"
#include "core/bridge/send_outcome.h"

#include <memory>
#include <string>

namespace movri {

class TapRoute {
 public:
  virtual ~TapRoute() = default;
  // From the pair's side (any thread); takes effect on the relay's thread.
  // None: the direction copies nothing to taps any more.
  virtual void set_filter(TrafficDirection toward, std::shared_ptr<ChunkFilter> filter) = 0;
  // On the relay's thread.
  virtual SendOutcome send_here(TrafficDirection onward, std::string bytes) = 0;
};

// A PTY or device pair's bridge on its thread.
class BridgeTapRoute final : public TapRoute {
 public:
  BridgeTapRoute(BridgeThread& thread, PairBridge* bridge) : thread_(thread), bridge_(bridge) {}
  void set_filter(TrafficDirection toward, std::shared_ptr<ChunkFilter> filter) override {
    thread_.set_tap_filter(bridge_, toward, std::move(filter));
  }
  SendOutcome send_here(TrafficDirection onward, std::string bytes) override {
    return BridgeThread::send_here(bridge_, onward, std::move(bytes));
  }

 private:
  BridgeThread& thread_;
  PairBridge* bridge_;
};

}  // namespace movri
