#pragma once
// Who is told that something changed: a remote pair's connection state, or a
// traffic monitor switched on. Remote connections call notify() from their
// bridge thread, possibly just after their pair is gone, so they share this
// object; the owner of the callback detaches it before whatever the callback
// uses goes away.

#include <functional>
#include <mutex>

namespace movri {

class ChangeListener {
 public:
  void set(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
  }
  // The callback runs under the lock, so set() waits for a running one: keep it short.
  void notify() {
    std::lock_guard lock(mutex_);
    if (callback_) callback_();
  }

 private:
  std::mutex mutex_;
  std::function<void()> callback_;
};

}  // namespace movri
