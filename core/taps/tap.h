#pragma once
// One tap's pseudo-terminal as its pair's bridge thread serves it: what the
// shared side receives is queued for the tap and written to its master as
// the tap's program takes it; what that program writes is gathered into
// pieces of at most write_whole bytes, each sent on as one (so the writes of
// two taps never interleave inside one), or counted and thrown away when the
// tap is read-only. A terminal hands a write out in parts (the kernel splits
// it every 2 KiB, and a read takes at most 4 095 bytes), so a piece is sent
// once it is full or the terminal has had nothing more for a pause: 5 ms
// after a read that ended where a write ends, 100 ms after one cut at the
// kernel's limits (write_split.h), so that a write arrives whole unless its
// program stalls in the middle of it for longer. A read-only tap's program's
// write succeeds, since a pseudo-terminal cannot refuse it, and the bytes go
// no further.
//
// A tap that does not keep up holds at most queue_bound bytes; what comes
// past that is lost to it alone, counted, so it never holds up the pair or
// the other taps.
//
// Everything but the constructor and counts() runs on the bridge thread.

#include "base/unique_fd.h"
#include "core/bridge/send_outcome.h"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace movri {

struct TapCounts {
  std::atomic<std::uint64_t> to_tap{0};
  std::atomic<std::uint64_t> from_tap{0};
  std::atomic<std::uint64_t> discarded{0};
  std::atomic<std::uint64_t> lost{0};
};

class Tap : public std::enable_shared_from_this<Tap> {
 public:
  static constexpr std::size_t queue_bound = std::size_t{256} << 10;
  static constexpr std::size_t write_whole = 4096;
  // Sends a piece the tap's program wrote on, as the shared side's program's
  // writes go; on the bridge thread.
  using Forward = std::function<SendOutcome(std::string)>;

  Tap(asio::io_context& io, UniqueFd master, bool read_only, std::shared_ptr<TapCounts> counts, Forward forward);

  // Registers the master and starts reading it.
  void start();
  // Queues a copy of what the side received, or counts it lost.
  void deliver(std::span<const char> chunk);
  // Stops; no handler of the tap does anything after this.
  void close();

 private:
  void read_next();
  // Reads what the terminal has now, up to a full piece; then sends the
  // piece or waits for more (gather_wait).
  void gather(bool got_more);
  void top_up();
  void forward_held();
  void write_queued();

  asio::posix::stream_descriptor master_;
  UniqueFd unregistered_;  // the master until start()
  asio::steady_timer retry_;
  bool read_only_;
  std::shared_ptr<TapCounts> counts_;
  Forward forward_;
  std::array<char, write_whole> piece_{};
  std::size_t piece_length_ = 0;
  std::size_t last_read_ = 0;  // the size of the piece's last read
  std::string held_;  // a piece the pair could not take yet
  std::deque<std::string> queue_;
  std::size_t queued_ = 0;       // bytes in queue_, less front_written_
  std::size_t front_written_ = 0;
  bool writing_ = false;  // waiting for room in the master
  bool closed_ = false;
};

}  // namespace movri
