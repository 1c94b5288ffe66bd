#pragma once
// The headless host as a per-user service: the JSON-lines protocol on a Unix
// stream socket, for any number of clients at once (at most most_clients).
// Each client gets the answers to its own requests, in the order it wrote
// them, and every event. A client that stops reading holds up nobody: its
// output waits in its own bounded writer, and when it leaves every answer
// owed unread for longer than its patience it is disconnected, with the
// reason on stderr; so is one that begins a line and does not end it. A
// process of another user, or a client past the most, is refused with one
// error line. The service checks now and then that its socket is still where
// clients look: removed, it is made again; taken by another service, this
// one ends.

#include "app/commands/dispatcher.h"
#include "app/commands/event_sink.h"
#include "app/headless/control_socket.h"
#include "app/headless/host_times.h"
#include "app/headless/refusal_log.h"
#include "app/headless/refused_connections.h"
#include "base/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace movri {

class Service : public EventSink {
 public:
  static constexpr std::size_t most_clients = 64;

  Service(ControlSocket socket, HostTimes times);
  // Removes the socket, unless another service's is there now; the lock goes with the process.
  ~Service() override;

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Every connected client gets the event.
  void emit(std::string_view event, const Json& payload) override;
  // Some client is connected.
  bool listened() override;

  // Accepts and serves clients until request_stop(), or until another service
  // has taken the socket; then ends every session, letting each have the
  // answers it is owed (a client that does not read them within a moment is
  // cut off).
  void run(Dispatcher& dispatcher);
  // Safe from any thread, and from before run().
  void request_stop();

 private:
  struct Client;

  void accept_one(Dispatcher& dispatcher);
  void refuse(UniqueFd connection, pid_t pid, const std::string& reason);
  // False when another service serves the socket's path now.
  bool keep_socket();
  void serve_client(const std::shared_ptr<Client>& client, Dispatcher& dispatcher);
  void forget(const Client& client);
  void reap_finished();
  bool wait_for_leavers();
  void end_sessions();

  ControlSocket socket_;
  const HostTimes times_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::uint64_t next_number_ = 1;
  std::vector<std::shared_ptr<Client>> sessions_;  // every session not yet joined; run()'s thread only
  RefusedConnections refused_;                     // run()'s thread only
  RefusalLog refusal_log_;                         // run()'s thread only
  std::string socket_problem_;                     // the last failure to make the socket again, logged once

  std::mutex mutex_;  // over listening_ and finished_
  std::condition_variable finished_changed_;
  std::vector<std::shared_ptr<Client>> listening_;  // the clients events go to
  std::size_t finished_ = 0;                        // sessions ended and not yet joined
};

}  // namespace movri
