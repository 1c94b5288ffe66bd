#include "core/bridge_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <system_error>

namespace movri {

namespace {

using Clock = std::chrono::steady_clock;

// A source at end of file or EIO is polled at this pace: nothing announces
// that its side has come back.
constexpr auto source_retry = std::chrono::milliseconds(50);
// A destination that stays full is tried again now and then, at a pace that
// slows down to one try a second: after a hangup of its side the kernel
// never announces the room that returns with the next open.
constexpr auto first_room_retry = std::chrono::milliseconds(50);
constexpr auto last_room_retry = std::chrono::milliseconds(1000);

constexpr int events_per_wait = 128;

}  // namespace

struct PairBridge {
  struct Direction;

  // A master and what its epoll registration points at.
  struct Master {
    UniqueFd fd;
    Direction* reader = nullptr;  // the direction that reads this master
    Direction* writer = nullptr;  // the direction that writes into it
    bool wants_room = false;      // writability is in the interest set
  };

  struct Direction {
    Direction(Master& from, Master& to, std::shared_ptr<ByteCounter> counter)
        : task(from.fd.get(), to.fd.get(), std::move(counter)), destination(&to) {}

    CopyTask task;
    Master* destination;
    CopyWait waiting = CopyWait::turn;
    bool queued = false;
    bool timed = false;  // in the thread's list of directions with a deadline
    Clock::time_point retry_at{};
    std::chrono::milliseconds room_retry = first_room_retry;
  };

  PairBridge(UniqueFd master_a, UniqueFd master_b, std::shared_ptr<ByteCounter> bytes_a_to_b,
             std::shared_ptr<ByteCounter> bytes_b_to_a)
      : a{std::move(master_a)},
        b{std::move(master_b)},
        a_to_b(a, b, std::move(bytes_a_to_b)),
        b_to_a(b, a, std::move(bytes_b_to_a)) {
    a.reader = b.writer = &a_to_b;
    b.reader = a.writer = &b_to_a;
  }

  Master a;
  Master b;
  Direction a_to_b;
  Direction b_to_a;
};

namespace {

using Master = PairBridge::Master;
using Direction = PairBridge::Direction;

bool set_interest(int epoll, Master& master, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.ptr = &master;
  return ::epoll_ctl(epoll, EPOLL_CTL_MOD, master.fd.get(), &event) == 0;
}

constexpr std::uint32_t readable_interest = EPOLLIN | EPOLLET;
constexpr std::uint32_t room_interest = EPOLLIN | EPOLLOUT | EPOLLET;

// The thread's own state: only the bridge thread touches it.
class Loop {
 public:
  explicit Loop(int epoll) : epoll_(epoll) {}

  void adopt(std::unique_ptr<PairBridge> bridge) {
    PairBridge* raw = bridge.get();
    owned_.emplace(raw, std::move(bridge));
    // Registered without interest by start(); from here on the thread hears of it.
    set_interest(epoll_, raw->a, readable_interest);
    set_interest(epoll_, raw->b, readable_interest);
    enqueue(raw->a_to_b);
    enqueue(raw->b_to_a);
  }

  void drop(PairBridge* bridge) {
    auto found = owned_.find(bridge);
    if (found == owned_.end()) return;
    auto belongs = [bridge](const Direction* direction) {
      return direction == &bridge->a_to_b || direction == &bridge->b_to_a;
    };
    std::erase_if(queue_, belongs);
    std::erase_if(timed_, belongs);
    // Deregistered before closing: a child process being started may hold a
    // copy of a master for a moment, and its registration would outlive the close.
    for (Master* master : {&bridge->a, &bridge->b}) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, master->fd.get(), nullptr);
    owned_.erase(found);
  }

  void on_event(const epoll_event& event) {
    auto& master = *static_cast<Master*>(event.data.ptr);
    const bool failed = (event.events & (EPOLLHUP | EPOLLERR)) != 0;
    if ((event.events & EPOLLIN) || failed) {
      CopyWait reader_waits = master.reader->waiting;
      if (reader_waits == CopyWait::data || reader_waits == CopyWait::retry) enqueue(*master.reader);
    }
    if ((event.events & EPOLLOUT) || failed) {
      if (master.writer->waiting == CopyWait::room) {
        master.writer->room_retry = first_room_retry;
        enqueue(*master.writer);
      } else if (master.wants_room) {
        // Nobody waits for room here any more: stop hearing of every read at the far side.
        master.wants_room = false;
        set_interest(epoll_, master, readable_interest);
      }
    }
  }

  // Wakes the directions whose deadline has passed; returns the wait until
  // the next deadline in milliseconds, or -1 when there is none.
  int expire_deadlines() {
    if (timed_.empty()) return -1;
    auto now = Clock::now();
    auto next = Clock::time_point::max();
    std::erase_if(timed_, [&](Direction* direction) {
      bool still_waits = direction->waiting == CopyWait::retry || direction->waiting == CopyWait::room;
      if (still_waits && direction->retry_at > now) {
        next = std::min(next, direction->retry_at);
        return false;
      }
      if (still_waits) enqueue(*direction);
      direction->timed = false;
      return true;
    });
    if (next == Clock::time_point::max()) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::max<decltype(wait)>(wait, 1));
  }

  void run_queue() {
    std::vector<Direction*> turn;
    turn.swap(queue_);
    for (Direction* direction : turn) {
      direction->queued = false;
      step(*direction);
    }
  }

  bool has_work() const { return !queue_.empty(); }

 private:
  void enqueue(Direction& direction) {
    if (direction.queued || direction.waiting == CopyWait::ended) return;
    direction.queued = true;
    direction.waiting = CopyWait::turn;
    queue_.push_back(&direction);
  }

  void step(Direction& direction) {
    CopyWait wait = direction.task.step();
    direction.waiting = wait;
    switch (wait) {
      case CopyWait::data:
      case CopyWait::ended:
        break;
      case CopyWait::turn:
        enqueue(direction);
        break;
      case CopyWait::retry:
        set_deadline(direction, source_retry);
        break;
      case CopyWait::room: {
        Master& destination = *direction.destination;
        if (!destination.wants_room) {
          destination.wants_room = true;
          set_interest(epoll_, destination, room_interest);
        }
        set_deadline(direction, direction.room_retry);
        direction.room_retry = std::min(direction.room_retry * 2, last_room_retry);
        break;
      }
    }
  }

  void set_deadline(Direction& direction, std::chrono::milliseconds after) {
    direction.retry_at = Clock::now() + after;
    if (!direction.timed) {
      direction.timed = true;
      timed_.push_back(&direction);
    }
  }

  int epoll_;
  std::unordered_map<PairBridge*, std::unique_ptr<PairBridge>> owned_;
  std::vector<Direction*> queue_;  // directions to step in this round
  std::vector<Direction*> timed_;  // directions that may have a deadline
};

}  // namespace

BridgeThread::BridgeThread()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!epoll_ || !wake_) throw std::system_error(errno, std::system_category(), "bridge reactor");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0)
    throw std::system_error(errno, std::system_category(), "bridge reactor");
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "vsp-bridge");  // tells them apart in top -H
    run();
  });
}

BridgeThread::~BridgeThread() {
  {
    std::lock_guard lock(mutex_);
    requests_.shutting_down = true;
  }
  wake();
  thread_.join();
}

void BridgeThread::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(wake_.get(), &one, sizeof one);
}

Result<PairBridge*, VspError> BridgeThread::start(UniqueFd master_a, UniqueFd master_b,
                                                  std::shared_ptr<ByteCounter> a_to_b,
                                                  std::shared_ptr<ByteCounter> b_to_a) {
  auto bridge =
      std::make_unique<PairBridge>(std::move(master_a), std::move(master_b), std::move(a_to_b), std::move(b_to_a));
  // No interest yet: the thread must not hear of a bridge it has not taken over.
  epoll_event event{};
  event.events = EPOLLET;
  event.data.ptr = &bridge->a;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, bridge->a.fd.get(), &event) != 0) return Failure{io_error(errno)};
  event.data.ptr = &bridge->b;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, bridge->b.fd.get(), &event) != 0) {
    int error = errno;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, bridge->a.fd.get(), nullptr);
    return Failure{io_error(error)};
  }
  PairBridge* raw = bridge.get();
  {
    std::lock_guard lock(mutex_);
    requests_.started.push_back(std::move(bridge));
  }
  pair_count_.fetch_add(1, std::memory_order_relaxed);
  wake();
  return raw;
}

void BridgeThread::stop(PairBridge* bridge) {
  {
    std::lock_guard lock(mutex_);
    requests_.stopped.push_back(bridge);
  }
  pair_count_.fetch_sub(1, std::memory_order_relaxed);
  wake();
}

void BridgeThread::run() {
  Loop loop(epoll_.get());
  epoll_event events[events_per_wait];
  for (;;) {
    int timeout = loop.expire_deadlines();
    if (loop.has_work()) timeout = 0;
    int count = ::epoll_wait(epoll_.get(), events, events_per_wait, timeout);
    if (count < 0 && errno != EINTR) return;

    Requests taken;
    bool woken = false;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.ptr == nullptr) woken = true;
    }
    if (woken) {
      std::uint64_t ignored = 0;
      [[maybe_unused]] auto read = ::read(wake_.get(), &ignored, sizeof ignored);
      std::lock_guard lock(mutex_);
      std::swap(taken, requests_);
      requests_.shutting_down = taken.shutting_down;
    }
    if (taken.shutting_down) return;
    for (auto& bridge : taken.started) loop.adopt(std::move(bridge));
    for (int i = 0; i < count; ++i) {
      if (events[i].data.ptr != nullptr) loop.on_event(events[i]);
    }
    loop.run_queue();
    for (PairBridge* bridge : taken.stopped) loop.drop(bridge);
  }
}

}  // namespace movri
