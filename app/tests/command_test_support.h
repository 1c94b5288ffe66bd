#pragma once
// Calls commands the way a host does and waits for the answer.

#include "app/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace movri::testing {

// Keeps every event for the test to look at.
class RecordedEvents : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
    std::chrono::steady_clock::time_point at;
  };

  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload, std::chrono::steady_clock::now()});
    arrived_.notify_all();
  }

  bool listened() override { return listening; }
  // What listened() says: a host with no client to read its events.
  std::atomic<bool> listening{true};

  // Waits until there are more than `count` events; returns them all.
  std::vector<Event> wait_beyond(std::size_t count, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, within, [&] { return events_.size() > count; });
    return events_;
  }

  // The same for the events of one name only.
  std::vector<Event> wait_beyond(std::size_t count, std::chrono::milliseconds within, std::string_view name) {
    std::unique_lock lock(mutex_);
    std::vector<Event> named;
    arrived_.wait_for(lock, within, [&] {
      named.clear();
      for (const auto& event : events_)
        if (event.name == name) named.push_back(event);
      return named.size() > count;
    });
    return named;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

// The answer of one command: its JSON result, or its error text.
inline CommandResult call(Dispatcher& dispatcher, std::string_view name, Json args) {
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  if (!dispatcher.dispatch(name, std::move(args), [answer](CommandResult result) {
        answer->set_value(std::move(result));
      }))
    return fail(command_not_found_text(name));
  return future.get();
}

}  // namespace movri::testing
