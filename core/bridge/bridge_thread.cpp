#include "core/bridge/bridge_thread.h"

#include "core/bridge/data_bits_filter.h"
#include "core/bridge/pacer.h"
#include "core/bridge/relay_direction.h"
#include "core/bridge/thread_answer.h"

#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <future>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace movri {

namespace {

// The thread is the only one to run its io_context and to touch its
// descriptors and timers, so the reactor needs no lock around their I/O.
constexpr int one_thread_owns_the_io = ASIO_CONCURRENCY_HINT_UNSAFE_IO;

}  // namespace

// A PTY pair's relay: its two masters, each the endpoint of both directions.
struct PairBridge : RelayLife {
  PairBridge(asio::io_context& io, BridgeThread::Bridges& bridges, UniqueFd master_a, UniqueFd master_b,
             std::shared_ptr<ByteCounter> bytes_a_to_b, std::shared_ptr<ByteCounter> bytes_b_to_a,
             const std::shared_ptr<TrafficMonitor>& monitor)
      : RelayLife([this, &bridges] { bridges.erase(this); }),
        bridges(bridges),
        fd_a(std::move(master_a)),
        fd_b(std::move(master_b)),
        a(io),
        b(io),
        end_a(fd_a.get()),
        end_b(fd_b.get()),
        a_to_b(*this, a, b, end_a, end_b, std::move(bytes_a_to_b), monitor, TrafficDirection::a_to_b),
        b_to_a(*this, b, a, end_b, end_a, std::move(bytes_b_to_a), monitor, TrafficDirection::b_to_a) {}

  BridgeThread::Bridges& bridges;
  UniqueFd fd_a;  // the masters until the thread has registered them
  UniqueFd fd_b;
  asio::posix::stream_descriptor a;
  asio::posix::stream_descriptor b;
  FdEndpoint end_a;  // the same masters, as the copy tasks read and write them
  FdEndpoint end_b;
  RelayDirection a_to_b;
  RelayDirection b_to_a;
};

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
  if (bridge->pending == 0) free_relay(*bridge);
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

bool BridgeThread::replace_master_here(PairBridge* bridge, LineSide side, UniqueFd master) {
  if (bridge->stopped) return false;
  auto& descriptor = side == LineSide::a ? bridge->a : bridge->b;
  auto& end = side == LineSide::a ? bridge->end_a : bridge->end_b;
  asio::error_code error;
  asio::posix::stream_descriptor fresh(descriptor.get_executor());
  fresh.assign(master.get(), error);
  if (error) return false;
  master.release();
  // Released first, as drop() does: the old master leaves the reactor's
  // interest set before it is closed. Its waits are called off and their
  // handlers try again, on the new master.
  UniqueFd old{descriptor.release()};
  descriptor = std::move(fresh);
  end.set_fd(descriptor.native_handle());
  return true;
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
