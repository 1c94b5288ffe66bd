#include "core/bridge/bridge_thread.h"

#include "core/bridge/pacer.h"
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

// A source at end of file or EIO is polled at this pace: nothing announces
// that its side has come back.
constexpr auto source_retry = std::chrono::milliseconds(50);
// A destination that stays full is tried again now and then, at a pace that
// slows down to one try a second: after a hangup of its side the kernel
// never announces the room that returns with the next open.
constexpr auto first_room_retry = std::chrono::milliseconds(50);
constexpr auto last_room_retry = std::chrono::milliseconds(1000);

// The thread is the only one to run its io_context and to touch its
// descriptors and timers, so the reactor needs no lock around their I/O.
constexpr int one_thread_owns_the_io = ASIO_CONCURRENCY_HINT_UNSAFE_IO;

}  // namespace

struct PairBridge {
  struct Direction {
    Direction(PairBridge& pair, asio::posix::stream_descriptor& from, asio::posix::stream_descriptor& to,
              int from_fd, int to_fd, std::shared_ptr<ByteCounter> counter, std::shared_ptr<TrafficMonitor> monitor,
              TrafficDirection dir)
        : pair(pair), source(from), destination(to),
          task(from_fd, to_fd, std::move(counter), std::move(monitor), dir),
          timer(from.get_executor()) {}

    PairBridge& pair;
    asio::posix::stream_descriptor& source;
    asio::posix::stream_descriptor& destination;
    CopyTask task;
    asio::steady_timer timer;  // the source's retry, or the next try of a full destination
    // Ends this direction's wait for room, and only it: the same master
    // carries the other direction's wait for data.
    asio::cancellation_signal room_wait;
    std::chrono::milliseconds room_retry = first_room_retry;
    Pacer pacer;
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
  bool pacing = false;
};

namespace {

using Direction = PairBridge::Direction;

void run(Direction& direction);

// Wraps every handler of a bridge: a stopped bridge runs none of them, and
// is freed when the last one has come back.
template <typename Body>
auto guarded(Direction& direction, Body body) {
  ++direction.pair.pending;
  return [&direction, body](auto... outcome) mutable {
    PairBridge& pair = direction.pair;
    --pair.pending;
    if (!pair.stopped) {
      body(outcome...);
    } else if (pair.pending == 0) {
      pair.bridges.erase(&pair);
    }
  };
}

int errno_of(const asio::error_code& error) { return error.category() == asio::system_category() ? error.value() : 0; }

void retry_after(Direction& direction, std::chrono::milliseconds pause) {
  direction.timer.expires_after(pause);
  direction.timer.async_wait(guarded(direction, [&direction](asio::error_code error) {
    if (!error) run(direction);
  }));
}

void follow(Direction& direction, std::optional<CopyWait> wait);
void read_paced(Direction& direction);

void hold_until_due(Direction& direction, std::size_t count, const LineRate& rate, bool queued);

// The reactor is edge-triggered and forgets an edge that came while nothing
// was queued on the descriptor, so a plain readiness wait after step() found
// nothing could sleep through data that is already there. The wait goes
// through the reactor's own read instead: it tries once more, then performs
// the read when the reactor reports readiness. A paced read takes one paced
// chunk at most.
void wait_for_data(Direction& direction, std::optional<LineRate> pace = std::nullopt) {
  auto space = direction.task.read_space();
  if (pace) space = space.first(pace->chunk_bytes(space.size()));
  direction.source.async_read_some(
      asio::buffer(space.data(), space.size()),
      guarded(direction, [&direction, pace](asio::error_code error, std::size_t got) {
        // Called off when the master was registered anew (see register_anew).
        if (error == asio::error::operation_aborted) return run(direction);
        if (error == asio::error::eof) return follow(direction, direction.task.took(0, 0));
        auto wait = direction.task.took(error ? -1 : static_cast<ssize_t>(got), errno_of(error));
        if (!wait && pace) return hold_until_due(direction, got, *pace, false);
        follow(direction, wait);
      }));
}

// Registers a master anew, which calls off every wait on it; their handlers
// then try again. Left unregistered, the master stays open through the raw
// descriptor its tasks use; their next wait through the reactor fails and
// ends them.
void register_anew(PairBridge& pair, asio::posix::stream_descriptor& master) {
  asio::error_code error;
  int fd = master.release();
  master.assign(fd, error);
  if (error) pair.unregistered.emplace_back(fd);
}

// Asio adds writability to a master's interest set for a wait for room and
// never takes it out, and then each read at the master's far side wakes the
// thread for nothing: a one-byte round trip took four times as long. Once
// the wait is over the master is registered anew, with readability only.
// That calls off the other direction's wait for data on this master, which
// then tries its read again.
void stop_watching_room(Direction& direction) { register_anew(direction.pair, direction.destination); }

// The same for room, with a timer beside the write: when it fires first, the
// write is called off and step() tries directly (see first_room_retry).
void wait_for_room(Direction& direction) {
  auto rest = direction.task.unwritten();
  direction.destination.async_write_some(
      asio::buffer(rest.data(), rest.size()),
      asio::bind_cancellation_slot(
          direction.room_wait.slot(), guarded(direction, [&direction](asio::error_code error, std::size_t count) {
            direction.timer.cancel();
            stop_watching_room(direction);
            if (error == asio::error::operation_aborted) return run(direction);
            direction.room_retry = first_room_retry;
            follow(direction, direction.task.put(error ? -1 : static_cast<ssize_t>(count), errno_of(error)));
          })));
  direction.timer.expires_after(direction.room_retry);
  direction.room_retry = std::min(direction.room_retry * 2, last_room_retry);
  direction.timer.async_wait(guarded(direction, [&direction](asio::error_code error) {
    // A timer that expired as the write completed may come back after a new wait began.
    bool this_wait = direction.timer.expiry() <= asio::steady_timer::clock_type::now();
    if (!error && this_wait) direction.room_wait.emit(asio::cancellation_type::total);
  }));
}

void follow(Direction& direction, std::optional<CopyWait> wait) {
  if (!wait) return run(direction);  // a read or write just completed: go on at once
  switch (*wait) {
    case CopyWait::data:
      return direction.pair.pacing ? read_paced(direction) : wait_for_data(direction);
    case CopyWait::room:
      return wait_for_room(direction);
    case CopyWait::retry:
      return retry_after(direction, source_retry);
    case CopyWait::turn:
      return asio::post(direction.source.get_executor(), guarded(direction, [&direction]() { run(direction); }));
    case CopyWait::ended:
      return;
  }
}

void run(Direction& direction) {
  // A chunk is written at once; with pacing, the next is read by read_paced.
  if (direction.pair.pacing && direction.task.unwritten().empty()) return read_paced(direction);
  follow(direction, direction.task.step());
}

// The sending side's settings are read for every paced chunk, so a change
// of rate in mid-stream takes effect with the next chunk.
std::optional<LineRate> sender_rate(Direction& direction) {
  auto settings = read_pty_line_settings(direction.source.native_handle());
  if (!settings) return std::nullopt;
  return output_rate(*settings);
}

// Reads one paced chunk, at once when bytes are waiting (the line has been
// busy with the previous chunk), else when they arrive. A side with no rate
// (B0, or settings that cannot be read) sends its chunk unpaced.
void read_paced(Direction& direction) {
  auto rate = sender_rate(direction);
  if (!rate) return wait_for_data(direction);
  auto space = direction.task.read_space().first(rate->chunk_bytes(CopyTask::chunk_capacity));
  ssize_t got;
  do got = ::read(direction.source.native_handle(), space.data(), space.size());
  while (got < 0 && errno == EINTR);
  int error = got < 0 ? errno : 0;
  if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return wait_for_data(direction, rate);
  auto wait = direction.task.took(got, error);
  if (!wait) return hold_until_due(direction, static_cast<std::size_t>(got), *rate, true);
  follow(direction, wait);
}

// The chunk just read is written when the line would have carried it.
void hold_until_due(Direction& direction, std::size_t count, const LineRate& rate, bool queued) {
  auto now = Pacer::Clock::now();
  auto due = direction.pacer.due(count, rate, now, queued);
  if (due <= now) return follow(direction, direction.task.step());
  direction.timer.expires_at(due);
  direction.timer.async_wait(guarded(direction, [&direction](asio::error_code error) {
    if (!error) follow(direction, direction.task.step());
  }));
}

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
  run(raw->a_to_b);
  run(raw->b_to_a);
  return raw;
}

void drop(PairBridge* bridge) {
  bridge->stopped = true;
  bridge->a_to_b.timer.cancel();
  bridge->b_to_a.timer.cancel();
  // Released and closed here rather than closed by the descriptor: release
  // takes the master out of the reactor's interest set first. A child process
  // being started may hold a copy of a master for a moment, and the
  // registration would outlive a plain close.
  UniqueFd{bridge->a.release()};
  UniqueFd{bridge->b.release()};
  if (bridge->pending == 0) bridge->bridges.erase(bridge);
}

void set_pacing(PairBridge* bridge, bool on) {
  if (bridge->stopped || bridge->pacing == on) return;
  bridge->pacing = on;
  bridge->a_to_b.task.set_paced(on);
  bridge->b_to_a.task.set_paced(on);
  auto now = Pacer::Clock::now();
  bridge->a_to_b.pacer.restart(now);
  bridge->b_to_a.pacer.restart(now);
  // A wait for data under way would read its next chunk the old way (a whole
  // 8 KiB unpaced, or one paced chunk): calling the waits off makes each
  // direction start again the new way. A chunk held for its due time still
  // goes out then.
  register_anew(*bridge, bridge->a);
  register_anew(*bridge, bridge->b);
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

void BridgeThread::stop(PairBridge* bridge) {
  pair_count_.fetch_sub(1, std::memory_order_relaxed);
  asio::post(io_, [bridge] { drop(bridge); });
}

}  // namespace movri
