#include "core/bridge/bridge_thread.h"

#include "core/bridge/data_bits_filter.h"
#include "core/bridge/hangup_retry.h"
#include "core/bridge/pacer.h"
#include "core/bridge/stacked_filter.h"
#include "core/bridge/thread_answer.h"
#include "core/faults/fault_filter.h"
#include "core/pty/line_settings.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace movri {

namespace {

// A destination that stays full is tried again now and then, at a pace that
// slows down to one try a second: after a hangup of its side the kernel
// never announces the room that returns with the next open.
constexpr auto first_room_retry = hangup_retry;
constexpr auto last_room_retry = std::chrono::milliseconds(1000);

// The thread is the only one to run its io_context and to touch its
// descriptors and timers, so the reactor needs no lock around their I/O.
constexpr int one_thread_owns_the_io = ASIO_CONCURRENCY_HINT_UNSAFE_IO;

// Registers a master anew, which calls off every wait on it; their handlers
// then try again. Left unregistered, the master stays open through the raw
// descriptor its tasks use; their next wait through the reactor fails and
// ends them.
void register_anew(std::vector<UniqueFd>& unregistered, asio::posix::stream_descriptor& master) {
  asio::error_code error;
  int fd = master.release();
  master.assign(fd, error);
  if (error) unregistered.emplace_back(fd);
}

int errno_of(const asio::error_code& error) { return error.category() == asio::system_category() ? error.value() : 0; }

}  // namespace

struct PairBridge {
  // One direction: its copy task, and how the thread waits for it.
  class Direction {
   public:
    Direction(PairBridge& pair, asio::posix::stream_descriptor& from, asio::posix::stream_descriptor& to,
              int from_fd, int to_fd, std::shared_ptr<ByteCounter> counter, std::shared_ptr<TrafficMonitor> monitor,
              TrafficDirection dir)
        : pair_(pair), source_(from), destination_(to),
          task_(from_fd, to_fd, std::move(counter), std::move(monitor), dir),
          timer_(from.get_executor()) {}

    // Does what can be done now and waits for the rest.
    void run();
    // Paces from the next chunk on, or stops pacing.
    void set_paced(bool on, Pacer::Clock::time_point now);
    bool paced() const { return task_.paced(); }
    // Queues the bytes, then calls off a wait for the source's data, which
    // would not see them.
    void send(std::string bytes) {
      task_.send(std::move(bytes));
      register_anew(pair_.unregistered, source_);
    }
    std::size_t queued_sent_bytes() const { return task_.queued_bytes(); }
    // The sender's frame, then the seeded faults (which run the frame
    // first), then the taps, which see what the destination gets.
    void set_frame_filter(std::shared_ptr<ChunkFilter> filter) {
      frame_filter_ = std::move(filter);
      set_filters();
    }
    void set_faults(std::shared_ptr<FaultFilter> faults) {
      faults_ = std::move(faults);
      set_filters();
    }
    void set_tap_filter(std::shared_ptr<ChunkFilter> filter) {
      tap_filter_ = std::move(filter);
      set_filters();
    }
    void cancel_timer() { timer_.cancel(); }

   private:
    void set_filters() {
      if (faults_) faults_->set_next(frame_filter_);
      std::shared_ptr<ChunkFilter> sender = faults_ ? faults_ : frame_filter_;
      if (sender && tap_filter_) task_.set_filter(std::make_shared<StackedFilter>(sender, tap_filter_));
      else task_.set_filter(sender ? sender : tap_filter_);
    }
    void follow(std::optional<CopyWait> wait);
    void wait_for_data();
    void wait_for_room();
    void retry_after(std::chrono::milliseconds pause);
    void read_paced(bool queued);
    void hold_until_due(const LineRate& rate, bool queued);
    std::optional<LineRate> sender_rate() const;

    // Wraps every handler of the bridge: a stopped bridge runs none of them,
    // and is freed when the last one has come back.
    template <typename Body>
    auto guarded(Body body);

    PairBridge& pair_;
    asio::posix::stream_descriptor& source_;
    asio::posix::stream_descriptor& destination_;
    CopyTask task_;
    asio::steady_timer timer_;  // the source's retry, a paced chunk's due time, or the next try of a full destination
    // Ends this direction's wait for room, and only it: the same master
    // carries the other direction's wait for data.
    asio::cancellation_signal room_wait_;
    std::chrono::milliseconds room_retry_ = first_room_retry;
    Pacer pacer_;
    std::shared_ptr<ChunkFilter> frame_filter_;
    std::shared_ptr<FaultFilter> faults_;
    std::shared_ptr<ChunkFilter> tap_filter_;
  };

  PairBridge(asio::io_context& io, BridgeThread::Bridges& bridges, UniqueFd master_a, UniqueFd master_b,
             std::shared_ptr<ByteCounter> bytes_a_to_b, std::shared_ptr<ByteCounter> bytes_b_to_a,
             const std::shared_ptr<TrafficMonitor>& monitor)
      : bridges(bridges),
        fd_a(std::move(master_a)),
        fd_b(std::move(master_b)),
        a(io),
        b(io),
        a_to_b(*this, a, b, fd_a.get(), fd_b.get(), std::move(bytes_a_to_b), monitor, TrafficDirection::a_to_b),
        b_to_a(*this, b, a, fd_b.get(), fd_a.get(), std::move(bytes_b_to_a), monitor, TrafficDirection::b_to_a) {}

  BridgeThread::Bridges& bridges;
  UniqueFd fd_a;  // the masters until the thread has registered them
  UniqueFd fd_b;
  asio::posix::stream_descriptor a;
  asio::posix::stream_descriptor b;
  Direction a_to_b;
  Direction b_to_a;
  std::vector<UniqueFd> unregistered;  // masters the reactor refused to take back
  int pending = 0;  // handlers of this bridge the io_context has yet to run
  bool stopped = false;
};

using Direction = PairBridge::Direction;

template <typename Body>
auto Direction::guarded(Body body) {
  ++pair_.pending;
  return [this, body](auto... outcome) mutable {
    PairBridge& pair = pair_;
    --pair.pending;
    if (!pair.stopped) {
      body(outcome...);
    } else if (pair.pending == 0) {
      pair.bridges.erase(&pair);
    }
  };
}

void Direction::run() {
  // A chunk is written at once; with pacing, the next is read by read_paced.
  if (task_.paced() && task_.unwritten().empty()) return read_paced(true);
  follow(task_.step());
}

void Direction::follow(std::optional<CopyWait> wait) {
  if (!wait) return run();  // a read or write just completed: go on at once
  switch (*wait) {
    case CopyWait::data:
      return task_.paced() ? read_paced(true) : wait_for_data();
    case CopyWait::room:
      return wait_for_room();
    case CopyWait::retry:
      return retry_after(hangup_retry);
    case CopyWait::turn:
      return asio::post(source_.get_executor(), guarded([this]() { run(); }));
    case CopyWait::held:
      timer_.expires_at(task_.held_until());
      return timer_.async_wait(guarded([this](asio::error_code error) {
        if (!error) run();
      }));
    case CopyWait::ended:
      return;
  }
}

void Direction::retry_after(std::chrono::milliseconds pause) {
  timer_.expires_after(pause);
  timer_.async_wait(guarded([this](asio::error_code error) {
    if (!error) run();
  }));
}

// The reactor is edge-triggered and forgets an edge that came while nothing
// was queued on the descriptor, so a wait after step() found nothing must
// look at the descriptor again. Unpaced, it goes through the reactor's own
// read, which tries once more, then performs the read when the reactor
// reports readiness. Paced, it waits for readiness only (the reactor then
// re-arms the descriptor, which reports data already there): the chunk is
// read afterwards, at the rate the line has by then.
void Direction::wait_for_data() {
  if (task_.paced()) {
    source_.async_wait(asio::posix::descriptor_base::wait_read, guarded([this](asio::error_code error) {
      // Called off when the master was registered anew (see register_anew).
      if (error == asio::error::operation_aborted) return run();
      read_paced(false);
    }));
    return;
  }
  auto space = task_.read_space();
  source_.async_read_some(asio::buffer(space.data(), space.size()),
                          guarded([this](asio::error_code error, std::size_t got) {
                            if (error == asio::error::operation_aborted) return run();
                            if (error == asio::error::eof) return follow(task_.took(0, 0));
                            follow(task_.took(error ? -1 : static_cast<ssize_t>(got), errno_of(error)));
                          }));
}

// Asio adds writability to a master's interest set for a wait for room and
// never takes it out, and then each read at the master's far side wakes the
// thread for nothing: a one-byte round trip took four times as long. Once
// the wait is over the master is registered anew, with readability only.
// That calls off the other direction's wait for data on this master, which
// then tries its read again.
//
// A timer runs beside the write: when it fires first, the write is called
// off and step() tries directly (see first_room_retry).
void Direction::wait_for_room() {
  auto rest = task_.unwritten();
  destination_.async_write_some(
      asio::buffer(rest.data(), rest.size()),
      asio::bind_cancellation_slot(room_wait_.slot(), guarded([this](asio::error_code error, std::size_t count) {
                                     timer_.cancel();
                                     register_anew(pair_.unregistered, destination_);
                                     if (error == asio::error::operation_aborted) return run();
                                     room_retry_ = first_room_retry;
                                     follow(task_.put(error ? -1 : static_cast<ssize_t>(count), errno_of(error)));
                                   })));
  timer_.expires_after(room_retry_);
  room_retry_ = std::min(room_retry_ * 2, last_room_retry);
  timer_.async_wait(guarded([this](asio::error_code error) {
    // A timer that expired as the write completed may come back after a new wait began.
    bool this_wait = timer_.expiry() <= asio::steady_timer::clock_type::now();
    if (!error && this_wait) room_wait_.emit(asio::cancellation_type::total);
  }));
}

// The sending side's settings are read for every paced chunk, so a change
// of rate in mid-stream takes effect with the next chunk.
std::optional<LineRate> Direction::sender_rate() const {
  auto settings = read_pty_line_settings(source_.native_handle());
  if (!settings) return std::nullopt;
  return output_rate(*settings);
}

// Reads one paced chunk, its size and time taken from the rate the line has
// now. queued: the bytes were waiting while the line was busy with the
// previous chunk; otherwise they arrived on an idle line just now. A side
// with no rate (B0, or settings that cannot be read) sends its chunk unpaced.
void Direction::read_paced(bool queued) {
  auto rate = sender_rate();
  auto wait = task_.read(rate ? rate->chunk_bytes(CopyTask::chunk_capacity) : CopyTask::chunk_capacity);
  if (wait == CopyWait::data) return wait_for_data();
  if (!wait && rate) return hold_until_due(*rate, queued);
  follow(wait);
}

// The chunk just read is written when the line would have carried it.
void Direction::hold_until_due(const LineRate& rate, bool queued) {
  auto now = Pacer::Clock::now();
  auto due = pacer_.due(task_.unwritten().size(), rate, now, queued);
  if (due <= now) return follow(task_.step());
  timer_.expires_at(due);
  timer_.async_wait(guarded([this](asio::error_code error) {
    if (!error) follow(task_.step());
  }));
}

void Direction::set_paced(bool on, Pacer::Clock::time_point now) {
  task_.set_paced(on);
  pacer_.restart(now);
}

namespace {

// Both on the bridge thread.
Result<PairBridge*, VspError> adopt(std::unique_ptr<PairBridge> bridge) {
  asio::error_code error;
  bridge->a.assign(bridge->fd_a.get(), error);
  if (!error) bridge->b.assign(bridge->fd_b.get(), error);
  if (error) {
    bridge->a.release();  // the masters stay with fd_a and fd_b, which close them
    return Failure{io_error(error)};
  }
  bridge->fd_a.release();
  bridge->fd_b.release();
  PairBridge* raw = bridge.get();
  raw->bridges.emplace(raw, std::move(bridge));
  raw->a_to_b.run();
  raw->b_to_a.run();
  return raw;
}

void drop(PairBridge* bridge) {
  bridge->stopped = true;
  bridge->a_to_b.cancel_timer();
  bridge->b_to_a.cancel_timer();
  // Released and closed here rather than closed by the descriptor: release
  // takes the master out of the reactor's interest set first. A child process
  // being started may hold a copy of a master for a moment, and the
  // registration would outlive a plain close.
  UniqueFd{bridge->a.release()};
  UniqueFd{bridge->b.release()};
  if (bridge->pending == 0) bridge->bridges.erase(bridge);
}

void set_pacing(PairBridge* bridge, bool on) {
  if (bridge->stopped || bridge->a_to_b.paced() == on) return;
  auto now = Pacer::Clock::now();
  bridge->a_to_b.set_paced(on, now);
  bridge->b_to_a.set_paced(on, now);
  // A wait for data under way would read its next chunk the old way (a whole
  // 8 KiB unpaced, or one paced chunk): calling the waits off makes each
  // direction start again the new way. A chunk held for its due time still
  // goes out then.
  register_anew(bridge->unregistered, bridge->a);
  register_anew(bridge->unregistered, bridge->b);
}

}  // namespace

BridgeThread::BridgeThread() : io_(one_thread_owns_the_io), keep_running_(io_.get_executor()) {
  // Asio makes its reactor (and the descriptors it needs) with the first
  // timer or descriptor: here rather than with the first pair, so a failure
  // shows now and the descriptors a pair opens are the pair's alone.
  asio::steady_timer{io_};
  thread_ = std::thread([this] {
#ifdef __linux__
    ::pthread_setname_np(::pthread_self(), "vsp-bridge");  // tells them apart in top -H
#endif
    io_.run();
  });
}

BridgeThread::~BridgeThread() {
  asio::post(io_, [this] {
    std::vector<PairBridge*> left;
    for (auto& [raw, owned] : bridges_) left.push_back(raw);
    for (PairBridge* bridge : left) drop(bridge);
  });
  // run() returns once the handlers of the dropped bridges have come back.
  keep_running_.reset();
  thread_.join();
}

Result<PairBridge*, VspError> BridgeThread::start(UniqueFd master_a, UniqueFd master_b,
                                                  std::shared_ptr<ByteCounter> a_to_b,
                                                  std::shared_ptr<ByteCounter> b_to_a,
                                                  std::shared_ptr<TrafficMonitor> monitor) {
  // Made and registered on the thread, like everything the bridge touches.
  std::promise<Result<PairBridge*, VspError>> adopted;
  asio::post(io_, [&] {
    adopted.set_value(adopt(std::make_unique<PairBridge>(io_, bridges_, std::move(master_a), std::move(master_b),
                                                         std::move(a_to_b), std::move(b_to_a), monitor)));
  });
  auto started = adopted.get_future().get();
  if (started) pair_count_.fetch_add(1, std::memory_order_relaxed);
  return started;
}

void BridgeThread::set_pacing(PairBridge* bridge, bool on) {
  asio::post(io_, [bridge, on] { movri::set_pacing(bridge, on); });
}

void BridgeThread::set_data_masks(PairBridge* bridge, std::shared_ptr<const std::atomic<std::uint8_t>> a_to_b,
                                  std::shared_ptr<const std::atomic<std::uint8_t>> b_to_a) {
  asio::post(io_, [bridge, a_to_b = std::move(a_to_b), b_to_a = std::move(b_to_a)]() mutable {
    if (bridge->stopped) return;
    bridge->a_to_b.set_frame_filter(a_to_b ? std::make_shared<DataBitsFilter>(std::move(a_to_b)) : nullptr);
    bridge->b_to_a.set_frame_filter(b_to_a ? std::make_shared<DataBitsFilter>(std::move(b_to_a)) : nullptr);
  });
}

void BridgeThread::set_faults(PairBridge* bridge, TrafficDirection dir, std::shared_ptr<FaultFilter> faults) {
  asio::post(io_, [bridge, dir, faults = std::move(faults)]() mutable {
    if (bridge->stopped) return;
    (dir == TrafficDirection::a_to_b ? bridge->a_to_b : bridge->b_to_a).set_faults(std::move(faults));
  });
}

SendOutcome BridgeThread::send(PairBridge* bridge, TrafficDirection dir, std::string bytes) {
  return answer_on(
      io_, [bridge, dir, bytes = std::move(bytes)]() mutable { return send_here(bridge, dir, std::move(bytes)); },
      SendOutcome::gone);  // dropped by a thread that stopped: the bytes went nowhere
}

SendOutcome BridgeThread::send_here(PairBridge* bridge, TrafficDirection dir, std::string bytes) {
  if (bridge->stopped) return SendOutcome::gone;
  auto& direction = dir == TrafficDirection::a_to_b ? bridge->a_to_b : bridge->b_to_a;
  if (direction.queued_sent_bytes() + bytes.size() > most_waiting_sent_bytes) return SendOutcome::backlog_full;
  direction.send(std::move(bytes));
  return SendOutcome::queued;
}

void BridgeThread::set_tap_filter(PairBridge* bridge, TrafficDirection dir, std::shared_ptr<ChunkFilter> filter) {
  asio::post(io_, [bridge, dir, filter = std::move(filter)]() mutable {
    if (bridge->stopped) return;
    (dir == TrafficDirection::a_to_b ? bridge->a_to_b : bridge->b_to_a).set_tap_filter(std::move(filter));
  });
}

void BridgeThread::stop(PairBridge* bridge) {
  pair_count_.fetch_sub(1, std::memory_order_relaxed);
  asio::post(io_, [bridge] { drop(bridge); });
}

}  // namespace movri
