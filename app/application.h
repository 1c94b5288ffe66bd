#pragma once
// What both hosts (the window and the headless host) run: the shared runtime,
// the one pair manager, AppState and the command dispatcher.
//
// Ending the process. Both hosts close every pair first, which removes their
// links: a link left behind would lead, once its terminal number is reused,
// to whatever terminal gets it. The window then ends with exit_now(), without
// destroying the Application or anything of GTK's; the headless host
// destroys the Application, which stops the runtime before anything the
// runtime uses goes.

#include "app/commands/dispatcher.h"
#include "app/commands/event_sink.h"
#include "app/commands/runtime.h"
#include "app/vsp/lines_event.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace movri {

class PairManager;
class SavedPairs;
class ServedPorts;
class TrafficBroadcaster;

class Application {
 public:
  // events receives "vsp:stats", "vsp:serial", "vsp:traffic", "vsp:remote" (and the
  // updater's events); it must outlive the Application.
  explicit Application(EventSink& events);
  // Closes every pair, then stops and joins the runtime.
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The start-up hook: starts the statistics broadcaster. Call once.
  void start();

  Dispatcher& dispatcher() { return *dispatcher_; }
  Runtime& runtime() { return *runtime_; }
  const std::shared_ptr<PairManager>& manager() const { return manager_; }

  // Every pair closed now: copy tasks stopped, links removed, descriptors closed.
  void close_all_pairs();

  // The service's start: every saved pair made again (remote ones connect in the
  // background); what fails, and a saved pairs' file that could not be read,
  // goes to log.
  struct Restored {
    std::size_t made = 0;   // pairs made again
    std::size_t saved = 0;  // pairs saved
  };
  Restored restore_saved_pairs(const std::function<void(const std::string&)>& log);

 private:
  EventSink& events_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<PairManager> manager_;
  std::shared_ptr<SavedPairs> saved_pairs_;
  std::shared_ptr<ServedPorts> served_;
  std::shared_ptr<TrafficBroadcaster> traffic_;
  std::shared_ptr<LinesEvent> lines_ = std::make_shared<LinesEvent>();
  std::atomic<bool> lines_posted_{false};  // a vsp:lines emission waits on the runtime
  std::unique_ptr<Dispatcher> dispatcher_;
  bool started_ = false;
};

// Ends the process at once with status: no destructor runs, so whatever
// pair is still open is left to the system (close them first).
[[noreturn]] void exit_now(int status);

}  // namespace movri
