#pragma once
// Where the window's pairs live. When the user's service runs, the pair
// commands (vsp_*) and their "vsp:" events go through its socket, so the
// window shows and manages the pairs every script and CLI sees, and they
// outlive the window; otherwise the window's own process holds them, as it
// always did. The update commands and everything else stay in the window.
//
// The window's own commands (service_state, service_take_pairs,
// service_start) live here: taking the pairs to the service starts it and
// makes the window's pairs again there under the same names. When the
// service goes away the page keeps its last list (no "vsp:" event of the
// window's own reaches it meanwhile) and the window tries again every second,
// or at once after service_start has started it again.
//
// It is also the EventSink of the window's own Application: its "vsp:" events
// reach the page only while the pairs live in the window.

#include "app/commands/dispatcher.h"
#include "app/commands/event_sink.h"
#include "app/commands/runtime.h"
#include "base/result.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <mutex>

namespace movri {

class PairManager;
class ServiceConnection;

class PairHome : public EventSink, public std::enable_shared_from_this<PairHome> {
 public:
  enum class Where { window, service, service_lost };

  // socket: where the service listens, or why there is no such place (the
  // window then holds its pairs itself, and says why when asked to move them).
  PairHome(EventSink& page, Result<std::filesystem::path> socket);

  // Before start(): the window's runtime, its own commands and pairs.
  void use_local(Runtime& runtime, Dispatcher& local, std::shared_ptr<PairManager> manager);

  // Looks for the service once, and goes through it when one answers.
  void start();

  // One request from the page; false when no command has that name.
  bool dispatch(std::string_view name, Json args, Reply reply);

  // The window's own events.
  void emit(std::string_view event, const Json& payload) override;

  // {"home":"window"|"service","connected","socket"}: also the "service:state" event.
  Json state() const;

 private:
  bool attach();
  void lost(const ServiceConnection* connection);
  void announce();
  asio::awaitable<void> reconnect();
  asio::awaitable<CommandResult> take_pairs();
  asio::awaitable<CommandResult> start_again();
  std::shared_ptr<ServiceConnection> open_connection();

  EventSink& page_;
  const std::filesystem::path socket_;  // empty when there is none
  const std::string socket_problem_;    // why there is none
  Runtime* runtime_ = nullptr;
  Dispatcher* local_ = nullptr;
  std::shared_ptr<PairManager> manager_;

  mutable std::mutex mutex_;  // over where_, service_, moving_ and starting_
  Where where_ = Where::window;
  std::shared_ptr<ServiceConnection> service_;
  bool moving_ = false;
  bool starting_ = false;
};

}  // namespace movri
