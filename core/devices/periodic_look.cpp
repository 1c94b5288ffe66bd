/*
 * Runs the function between timed waits on one thread, until the destructor raises stopping_ and
 * joins.
 */
#include "core/devices/periodic_look.h"

#include <pthread.h>

namespace movri {

PeriodicLook::PeriodicLook(std::chrono::milliseconds interval, std::function<void()> look)
    : interval_(interval), look_(std::move(look)) {
  thread_ = std::thread([this] {
#ifdef __linux__
    ::pthread_setname_np(::pthread_self(), "vsp-device");
#endif
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
      // look_ runs without the mutex, so the destructor can raise stopping_ during a long look.
      lock.unlock();
      look_();
      lock.lock();
    }
  });
}

PeriodicLook::~PeriodicLook() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace movri
