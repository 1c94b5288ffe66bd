#pragma once
// The line state of one pair, kept with it: both sides' modem lines and
// counts, and the frame each side's program set. Shared by whoever changes
// it (a supervised program's calls, the user's commands) and whoever reads
// it (listings, the bridge's copy of each direction); one lock, held for a copy.

#include "core/change_listener.h"
#include "core/lines/modem_lines.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace movri {

class PairLines {
 public:
  ModemLines modem() const;
  // Applies change to the lines; when they differ afterwards the listener is told.
  // Answers the lines as change left them.
  ModemLines change(const std::function<ModemLines(ModemLines)>& change);

  // The c_cflag the program at side set last (frame bits and all), if any.
  std::optional<std::uint32_t> frame(LineSide side) const;
  void set_frame(LineSide side, std::uint32_t cflag);
  // The bits of each byte sent from side that cross to the other side.
  std::uint8_t data_mask(LineSide side) const { return masks_[index_of(side)].load(std::memory_order_relaxed); }
  // The same, for the bridge to read as each chunk comes (see DataBitsFilter).
  const std::atomic<std::uint8_t>& data_mask_of(LineSide side) const { return masks_[index_of(side)]; }

  // Told (from the changing thread, briefly) after each change of the modem lines.
  ChangeListener& listener() { return listener_; }

  // Called with the lines before and after each change that altered them,
  // under the lock, so that changes are seen in the order they were made
  // (the pair's traffic monitor records them among the bytes). Set once,
  // before the lines are shared; keep it short.
  using Observer = std::function<void(const ModemLines& before, const ModemLines& after)>;
  void set_observer(Observer observer) { observer_ = std::move(observer); }

 private:
  mutable std::mutex mutex_;
  ModemLines modem_;
  std::array<std::optional<std::uint32_t>, 2> frames_;
  std::array<std::atomic<std::uint8_t>, 2> masks_{0xff, 0xff};
  ChangeListener listener_;
  Observer observer_;
};

}  // namespace movri
