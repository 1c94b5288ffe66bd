#include "app/application.h"

#include "app/all_commands.h"
#include "app/vsp/replay_reports.h"
#include "app/vsp/restore_saved_pairs.h"
#include "app/vsp/saved_pairs.h"
#include "app/vsp/saved_pairs_file.h"
#include "app/vsp/stats_broadcaster.h"
#include "app/vsp/traffic_broadcaster.h"
#include "core/manager.h"
#include "core/serving/served_ports.h"

#include <asio/post.hpp>

#include <cstdio>
#include <cstdlib>

namespace movri {

Application::Application(EventSink& events)
    : events_(events),
      runtime_(std::make_unique<Runtime>()),
      manager_(std::make_shared<PairManager>()),
      saved_pairs_(std::make_shared<SavedPairs>(saved_pairs_path())),
      served_(std::make_shared<ServedPorts>()),
      traffic_(std::make_shared<TrafficBroadcaster>(*runtime_, manager_, events)),
      dispatcher_(std::make_unique<Dispatcher>(all_commands(), AppState{manager_, saved_pairs_, served_, std::make_shared<ReplayReports>(replay_quiet_from_environment())}, *runtime_, events)) {
  // Monitors are switched on by commands; the broadcaster sleeps until then.
  manager_->set_monitor_listener([traffic = traffic_] { traffic->monitor_started(); });
  // A connection's change is seen on its bridge thread; the listing and the
  // emission run on the runtime, so the bridge thread goes on at once.
  // A change of a pair's lines is seen under its line lock: the runtime
  // emits, and changes that come meanwhile share the one emission.
  manager_->set_lines_listener([this] {
    if (lines_posted_.exchange(true)) return;
    asio::post(runtime_->io(), [this] {
      lines_posted_.store(false);
      try {
        lines_->emit_if_changed(*manager_, events_);
      } catch (...) {
        // Not counted as emitted: the statistics tick sends the state again.
      }
    });
  });
  manager_->set_remote_listener([this] {
    asio::post(runtime_->io(), [this] {
      try {
        events_.emit("vsp:remote", to_json(manager_->remote_state()));
      } catch (...) {
        // Lost: the next change emits the whole state again, and vsp_remote_state answers it.
      }
    });
  });
}

Application::~Application() {
  close_all_pairs();
  manager_->set_remote_listener({});  // both post to the runtime, which goes next
  manager_->set_monitor_listener({});
  manager_->set_lines_listener({});
  // Command tasks and the broadcaster use the dispatcher, the manager and the
  // event sink: stop them first. Destroying the runtime also destroys every
  // suspended task, and with them the last references they hold.
  runtime_.reset();
}

void Application::start() {
  if (std::exchange(started_, true)) return;
  start_stats_broadcaster(*runtime_, manager_, events_, lines_);
}

void Application::close_all_pairs() { manager_->close_all_pairs(); }

Application::Restored Application::restore_saved_pairs(const std::function<void(const std::string&)>& log) {
  if (auto problem = saved_pairs_->problem()) log(*problem);
  movri::restore_saved_pairs(manager_, saved_pairs_, log);
  Restored restored;
  for (const auto& pair : saved_pairs_->pairs()) {
    ++restored.saved;
    if (!saved_pairs_->failure(pair.id)) ++restored.made;
  }
  return restored;
}

void exit_now(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace movri
