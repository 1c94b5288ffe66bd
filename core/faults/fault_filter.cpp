#include "core/faults/fault_filter.h"

#include "core/lines/flagged_byte.h"

#include <algorithm>
#include <asm/termbits.h>

namespace movri {

namespace {

// How long a switch of PARMRK waits at most for the line discipline to take
// what came before it, in looks a millisecond apart: a worker of the kernel
// takes it at once, unless the reader lets its input fill up (the
// discipline then takes nothing more until it reads).
constexpr int most_looks = 200;
constexpr auto look_pause = std::chrono::milliseconds(1);

void add(std::atomic<std::uint64_t>& counter, std::uint64_t count) {
  // The only writer; readers need no ordering with anything else.
  if (count) counter.store(counter.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

}  // namespace

FaultFilter::FaultFilter(const FaultPlan& plan, std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir,
                         std::optional<MarkingReceiver> receiver)
    : injector_(plan), monitor_(std::move(monitor)), dir_(dir), receiver_(std::move(receiver)) {}

FaultFilter::~FaultFilter() {
  // Faults set anew or off in the middle of a mark: the receiver gets its own settings back.
  if (receiver_ && marks_off_) receiver_->marks_doubled_again();
}

FaultCounts FaultFilter::counts() const {
  auto load = [](const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); };
  return {load(chunks_),  load(dropped_), load(flipped_),     load(noise_),  load(noise_bursts_), load(stalls_),
          load(delayed_), load(hangups_), load(hangup_lost_), load(parity_), load(framing_)};
}

void FaultFilter::record(FaultEvent event) {
  if (monitor_->on()) monitor_->record_fault(dir_, event);
}

std::size_t FaultFilter::pass(std::span<char> buffer, std::size_t length) {
  if (next_) length = std::min(length, next_->pass(buffer.first(length)));
  hold_ = std::chrono::milliseconds(0);
  if (line_down_) {
    add(hangup_lost_, length);
    return 0;
  }
  ReceiveErrors possible;
  if (receiver_ && injector_.strikes_received()) possible = {receiver_->checks_parity(), true};
  ChunkFaults faults = injector_.apply(buffer, length, possible);
  bool recording = monitor_->on();
  if (!recording) seed_recorded_ = false;
  if (recording && !seed_recorded_) {
    record({FaultKind::seed, 0, injector_.plan().seed});
    seed_recorded_ = true;
  }
  add(chunks_, 1);
  add(dropped_, faults.dropped);
  add(flipped_, faults.flipped);
  add(noise_, faults.noise);
  add(noise_bursts_, faults.noise ? 1 : 0);
  add(stalls_, faults.stall.count() ? 1 : 0);
  add(delayed_, faults.delay.count() ? 1 : 0);
  if (recording) {
    if (faults.dropped) record({FaultKind::drop, faults.dropped, faults.first_byte});
    if (faults.flipped) record({FaultKind::flip, faults.flipped, faults.first_byte});
    if (faults.noise) record({FaultKind::noise, faults.noise, faults.first_byte});
    if (faults.stall.count()) record({FaultKind::stall, 0, static_cast<std::uint64_t>(faults.stall.count())});
    if (faults.delay.count()) record({FaultKind::delay, 0, static_cast<std::uint64_t>(faults.delay.count())});
  }
  if (faults.hangup && hang_up_) {
    if (recording) record({FaultKind::hangup, 0, static_cast<std::uint64_t>(faults.hangup->count())});
    add(hangups_, 1);
    add(hangup_lost_, faults.length);
    line_down_ = true;
    hang_up_(*faults.hangup);
    return 0;
  }
  // A byte is received with an error only if it is received at all: a
  // chunk the hang-up took has none.
  for (const StruckByte& struck : faults.struck) {
    add(struck.error == StruckByte::Error::parity ? parity_ : framing_, 1);
    if (recording)
      record({struck.error == StruckByte::Error::parity ? FaultKind::parity : FaultKind::framing, 1, struck.byte});
  }
  hold_ = faults.hold();
  if (faults.struck.empty()) return faults.length;
  return deliver_struck(buffer, faults);
}

std::size_t FaultFilter::deliver_struck(std::span<char> buffer, const ChunkFaults& faults) {
  auto iflag = receiver_->input_flags();
  std::size_t length = faults.length;
  switch (iflag ? flagged_delivery(*iflag) : FlaggedDelivery::as_is) {
    case FlaggedDelivery::as_is:
      return length;
    case FlaggedDelivery::nul:
      for (const StruckByte& struck : faults.struck) buffer[struck.at] = '\0';
      return length;
    case FlaggedDelivery::nothing: {
      std::size_t kept = 0, next = 0;
      for (std::size_t index = 0; index < length; ++index) {
        if (next < faults.struck.size() && faults.struck[next].at == index) {
          ++next;
          continue;
        }
        buffer[kept++] = buffer[index];
      }
      return kept;
    }
    case FlaggedDelivery::marked:
      break;
  }
  // ISTRIP clears the top bit before PARMRK would double a \377.
  bool doubles = !(*iflag & ISTRIP);
  auto plain = [&](std::size_t from, std::size_t to) {
    Piece piece{std::string(buffer.data() + from, to - from)};
    std::size_t doubled = doubles ? std::count(piece.bytes.begin(), piece.bytes.end(), '\377') : 0;
    piece.doubled = doubled > 0;
    piece.grows = piece.bytes.size() + doubled;
    pieces_.push_back(std::move(piece));
  };
  std::size_t from = 0;
  for (const StruckByte& struck : faults.struck) {
    if (struck.at > from) plain(from, struck.at);
    pieces_.push_back({std::string{'\377', '\0', buffer[struck.at]}, true, false, 3});
    from = struck.at + 1;
  }
  if (from < length) plain(from, length);
  // Under PARMRK the first piece goes on at once, unless it is a mark,
  // which waits a moment for the chunks before it to be taken.
  if (pieces_.front().mark) {
    awaiting_ = true;
    looks_ = 0;
    receiver_->expect(0);
    return 0;
  }
  Piece first = std::move(pieces_.front());
  pieces_.pop_front();
  sent(first);
  return first.bytes.size();
}

void FaultFilter::sent(const Piece& piece) {
  // A piece without \377 reads the same with PARMRK on or off: PARMRK may
  // switch while the line discipline still has it, but not while it still
  // has a piece before it that does not.
  if (!awaiting_ && !piece.mark && !piece.doubled) return;
  if (!awaiting_) receiver_->expect(0);
  receiver_->expect_more(piece.grows);
  awaiting_ = true;
  looks_ = 0;
}

std::size_t FaultFilter::next_piece(std::span<char> buffer) {
  hold_ = std::chrono::milliseconds{0};
  bool switches = pieces_.empty() ? marks_off_ : (pieces_.front().mark ? !marks_off_ : marks_off_ && pieces_.front().doubled);
  if (switches && awaiting_ && looks_ < most_looks && (looks_ == 0 || !receiver_->taken())) {
    ++looks_;
    hold_ = look_pause;
    return 0;
  }
  if (switches) {
    if (marks_off_) receiver_->marks_doubled_again();
    else receiver_->marks_as_they_stand();
    marks_off_ = !marks_off_;
    awaiting_ = false;
  }
  if (pieces_.empty()) return 0;
  Piece piece = std::move(pieces_.front());
  pieces_.pop_front();
  std::size_t length = std::min(buffer.size(), piece.bytes.size());
  std::copy_n(piece.bytes.data(), length, buffer.data());
  sent(piece);
  return length;
}

}  // namespace movri
