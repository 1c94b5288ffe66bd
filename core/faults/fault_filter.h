#pragma once
// A direction's seeded faults as its copy task's filter: the sender's frame
// filter (if any) first, then the FaultInjector; each fault made goes into
// the pair's traffic monitor, before the chunk it struck, and the seed once
// at the start of each recording. Runs on the bridge thread; the counts are
// read from any thread.
//
// A hang-up is made by whoever owns the receiving side's terminal (the
// hang_up handler); from then until it calls line_back() every chunk is
// lost on the line, without a draw, as a real line down loses it.
// A byte struck by a parity or framing error reaches the receiver as its
// line discipline delivers such a byte from a real UART (flagged_byte.h).
// A mark (\377 \0 byte, with PARMRK) must go in with PARMRK off, so the
// chunk is cut there: the pieces go out one by one, the receiver's PARMRK
// off just for the marks, each switch once the line discipline has taken
// what came before it (looked at every millisecond, on the bridge's timer).

#include "core/bridge/chunk_filter.h"
#include "core/faults/fault_counts.h"
#include "core/faults/fault_injector.h"
#include "core/lines/marking_receiver.h"
#include "core/monitor/traffic_monitor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace movri {

class FaultFilter : public ChunkFilter {
 public:
  // receiver: the destination's side, where its bytes can be received with
  // errors; none: no byte is (the bytes go to something else than a program
  // on one of our terminals).
  FaultFilter(const FaultPlan& plan, std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir,
              std::optional<MarkingReceiver> receiver = std::nullopt);
  ~FaultFilter() override;
  FaultFilter(const FaultFilter&) = delete;
  FaultFilter& operator=(const FaultFilter&) = delete;

  const FaultPlan& plan() const { return injector_.plan(); }
  FaultCounts counts() const;
  // What runs before the faults (the sender's frame); set on the bridge thread.
  void set_next(std::shared_ptr<ChunkFilter> next) { next_ = std::move(next); }
  // Hangs the receiving side up, its line down for the time given; called on
  // the bridge thread, inside pass(), so it must not touch the chunk's
  // descriptors there and then. Without one the hang-up draw makes no fault.
  using HangUp = std::function<void(std::chrono::milliseconds)>;
  void set_hang_up(HangUp hang_up) { hang_up_ = std::move(hang_up); }
  // The line hung up is back; on the bridge thread.
  void line_back() { line_down_ = false; }

  std::size_t pass(std::span<char> chunk) override { return pass(chunk, chunk.size()); }
  std::size_t room() const override { return injector_.room_wanted(); }
  std::size_t pass(std::span<char> buffer, std::size_t length) override;
  std::chrono::milliseconds hold() const override { return hold_; }
  bool pending() const override { return !pieces_.empty() || marks_off_; }
  std::size_t next_piece(std::span<char> buffer) override;

 private:
  struct Piece {
    std::string bytes;
    bool mark = false;         // \377 \0 byte, to go in with PARMRK off
    bool doubled = false;      // holds a \377 that PARMRK doubles
    std::size_t grows = 0;     // what the receiver's input grows by, once it took the piece
  };

  void record(FaultEvent event);
  // The struck bytes of the chunk made what the receiver is to read;
  // returns how much of buffer goes on now.
  std::size_t deliver_struck(std::span<char> buffer, const ChunkFaults& faults);
  // The piece goes on: the receiver is told what to expect of it.
  void sent(const Piece& piece);

  FaultInjector injector_;
  std::shared_ptr<TrafficMonitor> monitor_;
  TrafficDirection dir_;
  std::optional<MarkingReceiver> receiver_;
  std::shared_ptr<ChunkFilter> next_;
  HangUp hang_up_;
  bool line_down_ = false;
  std::chrono::milliseconds hold_{0};
  bool seed_recorded_ = false;  // in the recording under way
  std::deque<Piece> pieces_;    // of the chunk cut at its marks, still to go
  bool marks_off_ = false;      // the receiver's PARMRK is off
  bool awaiting_ = false;       // the piece sent last must be taken before PARMRK switches
  int looks_ = 0;               // at whether it was
  std::atomic<std::uint64_t> chunks_{0}, dropped_{0}, flipped_{0}, noise_{0}, noise_bursts_{0}, stalls_{0},
      delayed_{0}, hangups_{0}, hangup_lost_{0}, parity_{0}, framing_{0};
};

}  // namespace movri
