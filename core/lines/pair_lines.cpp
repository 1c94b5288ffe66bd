/*
 * Guards one pair's lines and frames with a mutex, and keeps each side's data mask in an atomic
 * that is read without it.
 */
#include "core/lines/pair_lines.h"

#include "core/lines/line_frame.h"

namespace movri {

ModemLines PairLines::modem() const {
  std::lock_guard lock(mutex_);
  return modem_;
}

ModemLines PairLines::change(const std::function<ModemLines(ModemLines)>& change) {
  ModemLines before;
  ModemLines after;
  {
    std::lock_guard lock(mutex_);
    before = modem_;
    modem_ = change(modem_);
    after = modem_;
    if (observer_ && after != before) observer_(before, after);
  }
  // Told after the lock is released, so a listener that calls modem() or frame() here does not
  // deadlock on mutex_.
  if (after != before) listener_.notify();
  return after;
}

std::optional<std::uint32_t> PairLines::frame(LineSide side) const {
  std::lock_guard lock(mutex_);
  return frames_[index_of(side)];
}

void PairLines::set_frame(LineSide side, std::uint32_t cflag) {
  std::lock_guard lock(mutex_);
  frames_[index_of(side)] = cflag;
  masks_[index_of(side)].store(movri::data_mask(cflag), std::memory_order_relaxed);
}

}  // namespace movri
