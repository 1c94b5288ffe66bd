#pragma once
// What both hosts (the window and the headless host) run: the shared runtime,
// the one pair manager, AppState and the command dispatcher.
//
// Ending the process. The window keeps the pairs' links on disk when the user
// quits: it must not destroy the Application (its destructor closes every
// pair and removes their links). It ends with exit_keeping_pairs(), which
// leaves the process without running any destructor; the system closes the
// pseudo-terminals. The headless host closes every pair, then destroys the
// Application, which stops the runtime before anything the runtime uses goes.

#include "app/commands/dispatcher.h"
#include "app/commands/event_sink.h"
#include "app/commands/runtime.h"

#include <functional>
#include <memory>
#include <string>

namespace movri {

class PairManager;
class SavedPairs;
class TrafficBroadcaster;

class Application {
 public:
  // events receives "vsp:stats", "vsp:traffic" (and the updater's events); it must outlive the Application.
  explicit Application(EventSink& events);
  // Closes every pair, then stops and joins the runtime.
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The start-up hook: starts the statistics broadcaster. Call once.
  void start();

  Dispatcher& dispatcher() { return *dispatcher_; }
  Runtime& runtime() { return *runtime_; }

  // Every pair closed now: copy tasks stopped, links removed, descriptors closed.
  void close_all_pairs();

  // The service's start: every saved pair made again (remote ones in the
  // background); what fails, and a saved pairs' file that could not be read,
  // goes to log.
  void restore_saved_pairs(const std::function<void(const std::string&)>& log);

 private:
  EventSink& events_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<PairManager> manager_;
  std::shared_ptr<SavedPairs> saved_pairs_;
  std::shared_ptr<TrafficBroadcaster> traffic_;
  std::unique_ptr<Dispatcher> dispatcher_;
  bool started_ = false;
};

// Ends the process at once with status, pairs and links left as they are:
// no destructor runs, so no pair is closed and no link removed.
[[noreturn]] void exit_keeping_pairs(int status);

}  // namespace movri
