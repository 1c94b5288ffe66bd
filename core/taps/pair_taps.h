#pragma once
// A pair's taps: extra links on its sides, so that several programs use one
// side at once. Each tap is a pseudo-terminal of its own with a link in the
// link folder named after the side's link with "-tap" and the lowest free
// number (vsp0-a-tap1; a device pair's: its link's, board-tap1; a remote
// pair's: its link's, far-tap1), served on the thread of the pair's relay
// (see Tap).
//
// The owning pair calls every method under its own lock, and close_all()
// (or the destructor) before it stops its relay: the taps reach the relay
// only until then.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/bridge/bridge_thread.h"
#include "core/lines/modem_lines.h"
#include "core/pty/link_claim.h"
#include "core/taps/lines_owners.h"
#include "core/taps/side_taps.h"
#include "core/taps/tap.h"
#include "core/taps/tap_record.h"
#include "core/taps/tap_route.h"
#include "core/vsp_error.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

// One side that can be shared, as its pair sees it.
struct TapPoint {
  LineSide side;
  std::filesystem::path link;  // the side's link, which the taps' links are named after
  TrafficDirection toward;     // what the side receives
  TrafficDirection onward;     // where its program's writes go
  // Whose DTR and RTS the taps' programs share (a device pair's: its link's,
  // which drive the device); none: the side's own.
  std::optional<LineSide> lines;
};

class PairTaps {
 public:
  // The taps are served on thread, where the pair's relay runs.
  PairTaps(BridgeThread& thread, std::string pair_id);
  ~PairTaps() { close_all(); }

  PairTaps(const PairTaps&) = delete;
  PairTaps& operator=(const PairTaps&) = delete;

  // The relay the taps work on from now on; none while the pair has none.
  void attach(std::shared_ptr<TapRoute> route);
  // A PTY or device pair's bridge on that thread; none while the pair has none.
  void attach(PairBridge* bridge);
  void detach() { attach(std::shared_ptr<TapRoute>()); }

  // wanted: the id a tap had before (a saved pair's tap made again), which
  // must be one this side would give (its link's name, "-tap" and a number)
  // and free; empty for the lowest free number.
  Result<TapRecord, VspError> share(const TapPoint& point, bool read_only, std::string_view wanted = {});
  // tap: a tap's id (its link's name).
  Status<VspError> unshare(std::string_view tap);
  std::vector<TapRecord> records() const;
  // Whether the program on link (empty: the side's own link, named own_link;
  // else a tap sharing side's lines) may change side's DTR and RTS now (see
  // LinesOwners); holder is the process that answers for that program.
  Result<LinesClaim, VspError> claim_lines(LineSide side, std::string_view own_link, std::string_view link, pid_t holder);
  // Removes every tap: links, lock files, terminals.
  void close_all();

 private:
  struct Entry {
    std::string id;
    LineSide side;
    LineSide lines;  // whose DTR and RTS its program shares
    LinkClaim link;
    UniqueFd slave;  // held, so that the master never hangs up while no program has the link open
    bool read_only;
    std::shared_ptr<TapCounts> counts;
    std::shared_ptr<Tap> tap;
  };

  std::shared_ptr<SideTaps> side_taps(const TapPoint& point);
  bool has_taps(LineSide side) const;
  void close(Entry& entry);
  TapRecord record_of(const Entry& entry) const;

  asio::io_context& io_;
  BridgeThread& thread_;
  std::string pair_id_;
  std::shared_ptr<TapRoute> route_;
  std::array<std::shared_ptr<SideTaps>, 2> sides_;  // made with the side's first tap
  std::array<TrafficDirection, 2> toward_{};
  std::vector<std::unique_ptr<Entry>> entries_;
  mutable LinesOwners owners_;  // an owner whose program ended is forgotten as it is read
};

}  // namespace movri
