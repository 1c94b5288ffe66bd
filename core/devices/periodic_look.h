#pragma once
// Calls a function at a fixed interval on a thread of its own until it is
// destroyed. For what the system announces nowhere a program can wait on:
// a terminal's settings changed by its program, a device path that came back.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace movri {

class PeriodicLook {
 public:
  PeriodicLook(std::chrono::milliseconds interval, std::function<void()> look);
  // Waits for a look under way, then stops.
  ~PeriodicLook();

  PeriodicLook(const PeriodicLook&) = delete;
  PeriodicLook& operator=(const PeriodicLook&) = delete;

 private:
  std::chrono::milliseconds interval_;
  std::function<void()> look_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace movri
