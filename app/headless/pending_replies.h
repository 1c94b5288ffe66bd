#pragma once
// Counts task commands whose answer has not been written yet, so the host can
// let them finish before it closes the pairs (a creation still running must
// not leave a pair behind).

#include <condition_variable>
#include <mutex>

namespace movri {

class PendingReplies {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void finished() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) none_left_.notify_all();
  }
  void wait_until_none() {
    std::unique_lock lock(mutex_);
    none_left_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable none_left_;
  int count_ = 0;
};

}  // namespace movri
