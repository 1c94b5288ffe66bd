/*
 * Sends the page's commands either to the window's own Dispatcher or over a ServiceConnection, as
 * where_ says, and lets through only the pair events of the side in use. attach() moves to
 * Where::service and lost() to Where::service_lost, from which reconnect() or start_again() gets
 * back; take_pairs() ends the window's pairs and makes them again in the service. where_ and its
 * companions change under mutex_, which is let go before the page is told, a command is passed on
 * or a coroutine suspends.
 */
#include "app/service_link/pair_home.h"

#include "app/commands/blocking_job.h"
#include "app/service_link/service_address.h"
#include "app/service_link/service_connection.h"
#include "app/service_link/start_service.h"
#include "app/vsp/remake_requests.h"
#include "core/manager.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace movri {

namespace {

// The text dispatch() gives while the service is lost says "every second", so the two have to
// change together.
constexpr std::chrono::seconds retry_every{1};

bool is_pair_command(std::string_view name) { return name.starts_with("vsp_"); }

// A lost service is still the home, so it reads "service" here; "connected" in state() tells the
// two apart.
std::string_view where_text(PairHome::Where where) {
  return where == PairHome::Where::window ? "window" : "service";
}

Json failed_entry(const std::string& name, const std::string& error) {
  Json entry = Json::object();
  entry["name"] = name;
  entry["error"] = error;
  return entry;
}

}  // namespace

PairHome::PairHome(EventSink& page, Result<std::filesystem::path> socket)
    : page_(page),
      socket_(socket ? *socket : std::filesystem::path()),
      socket_problem_(socket ? std::string() : socket.error()) {}

void PairHome::use_local(Runtime& runtime, Dispatcher& local, std::shared_ptr<PairManager> manager) {
  // Kept as bare pointers: the runtime and the local dispatcher must outlive this object's use of
  // them.
  runtime_ = &runtime;
  local_ = &local;
  manager_ = std::move(manager);
}

void PairHome::start() {
  if (attach()) announce();
}

Json PairHome::state() const {
  std::lock_guard lock(mutex_);
  Json state = Json::object();
  state["home"] = std::string(where_text(where_));
  state["connected"] = where_ == Where::service;
  state["socket"] = socket_.string();
  return state;
}

// state() locks mutex_, which is not recursive, so this may be called only with the lock released.
void PairHome::announce() { page_.emit("service:state", state()); }

std::shared_ptr<ServiceConnection> PairHome::open_connection() {
  if (socket_.empty()) return nullptr;
  auto socket = connect_service_socket(socket_);
  if (!socket) return nullptr;
  // PairHome owns the connection, so the callbacks hold PairHome weakly; a shared_ptr here would
  // let the two keep each other alive.
  std::weak_ptr<PairHome> home = weak_from_this();
  auto on_event = [home](const std::string& event, const Json& payload) {
    auto self = home.lock();
    if (!self) return;
    bool shown;
    {
      std::lock_guard lock(self->mutex_);
      shown = self->where_ == Where::service;
    }
    if (shown) self->page_.emit(event, payload);
  };
  auto on_closed = [home](const ServiceConnection* ended) {
    if (auto self = home.lock()) self->lost(ended);
  };
  return ServiceConnection::start(runtime_->io(), std::move(*socket), on_event, on_closed);
}

// False also when another attach (the retry, or a start) got there first:
// the window keeps one connection.
bool PairHome::attach() {
  // Connecting is done before mutex_ is taken. If the retry and a start both connect, the second
  // finds where_ already at service, closes its own connection and returns false, so its caller
  // does not announce again.
  auto connection = open_connection();
  if (!connection) return false;
  std::lock_guard lock(mutex_);
  if (where_ == Where::service) {
    connection->close();
    return false;
  }
  service_ = std::move(connection);
  where_ = Where::service;
  return true;
}

void PairHome::lost(const ServiceConnection* connection) {
  {
    std::lock_guard lock(mutex_);
    // The end of a connection that is not the one in use is ignored; acting on it would drop a
    // working connection and start a needless retry.
    if (service_.get() != connection || where_ != Where::service) return;
    service_.reset();
    where_ = Where::service_lost;
  }
  announce();
  asio::co_spawn(runtime_->io(), reconnect(), asio::detached);
}

asio::awaitable<void> PairHome::reconnect() {
  // Keeps the object alive across the suspensions, as the coroutine runs detached.
  auto self = shared_from_this();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    timer.expires_after(retry_every);
    co_await timer.async_wait(asio::use_awaitable);
    {
      std::lock_guard lock(mutex_);
      if (where_ != Where::service_lost) co_return;  // a start reached it first
    }
    if (attach()) break;
  }
  announce();
}

bool PairHome::dispatch(std::string_view name, Json args, Reply reply) {
  if (name == "service_state") {
    reply(state());
    return true;
  }
  if (name == "service_take_pairs") {
    asio::co_spawn(runtime_->io(), take_pairs(), [reply = std::move(reply)](std::exception_ptr error, CommandResult result) {
      if (error) return reply(fail("the pairs could not be taken to the service"));
      reply(std::move(result));
    });
    return true;
  }
  if (name == "service_start") {
    asio::co_spawn(runtime_->io(), start_again(), [reply = std::move(reply)](std::exception_ptr error, CommandResult result) {
      if (error) return reply(fail("the Movri VSP service could not be started"));
      reply(std::move(result));
    });
    return true;
  }
  if (is_pair_command(name)) {
    std::shared_ptr<ServiceConnection> service;
    Where where;
    {
      // Both are copied under one lock, so they match, and the call is made without it; the copy
      // keeps the connection alive even if lost() resets service_ meanwhile.
      std::lock_guard lock(mutex_);
      where = where_;
      service = service_;
    }
    if (where == Where::service) {
      service->call(std::string(name), std::move(args), std::move(reply));
      return true;
    }
    // Not passed on to local_, which would act on the window's own pairs while the page shows the
    // service's.
    if (where == Where::service_lost) {
      reply(fail("the Movri VSP service is not reachable at " + socket_.string() +
                 "; the window tries again every second"));
      return true;
    }
  }
  return local_->dispatch(name, std::move(args), std::move(reply));
}

void PairHome::emit(std::string_view event, const Json& payload) {
  if (event.starts_with("vsp:")) {
    std::lock_guard lock(mutex_);
    if (where_ != Where::window) return;
  }
  page_.emit(event, payload);
}

asio::awaitable<CommandResult> PairHome::take_pairs() {
  auto self = shared_from_this();
  {
    // The checks and the flag share one lock, so of two requests at once only one goes on; the
    // early return below clears moving_ again.
    std::lock_guard lock(mutex_);
    if (where_ != Where::window) co_return fail("the pairs already live in the Movri VSP service");
    if (moving_) co_return fail("the pairs are already being taken to the Movri VSP service");
    if (socket_.empty()) co_return fail(socket_problem_);
    moving_ = true;
  }
  auto start = [socket = socket_] { return start_service(socket); };
  Result<std::string> started = co_await run_blocking_job(runtime_->blocking_pool(), start);
  std::shared_ptr<ServiceConnection> service = started ? open_connection() : nullptr;
  if (!service) {
    std::lock_guard lock(mutex_);
    moving_ = false;
    if (!started) co_return fail(started.error());
    co_return fail("the Movri VSP service started but does not answer at " + socket_.string());
  }

  // A name is held by the process whose pair has it: each pair ends here
  // before the service makes it again under its name.
  Json moved = Json::array();
  Json failed = Json::array();
  for (const auto& pair : manager_->snapshot()) {
    const std::string& id = pair.record.id;
    std::string name = pair.definition.name.value_or("");
    manager_->remove_pair(id);
    std::optional<std::string> failure;
    // Only the first error is kept. If steps two and three of four fail and neither stops the
    // rest, step four still runs and the pair is listed under failed with step two's error.
    for (auto& step : remake_requests(id, pair.definition)) {
      CommandResult done = co_await service->request(step.command, std::move(step.args));
      if (done) continue;
      if (!failure) failure = done.error();
      if (step.stops_on_failure) break;
    }
    if (failure) failed.push_back(failed_entry(name, *failure));
    else moved.push_back(name);
  }
  bool still_there;
  {
    std::lock_guard lock(mutex_);
    moving_ = false;
    // Until now service_ did not hold this connection, so lost() ignored its end; that is caught
    // up on here, with reconnect() started below.
    still_there = !service->ended();
    service_ = still_there ? service : nullptr;
    where_ = still_there ? Where::service : Where::service_lost;
  }
  announce();
  if (!still_there) asio::co_spawn(runtime_->io(), reconnect(), asio::detached);
  Json outcome = Json::object();
  outcome["started"] = *started;
  outcome["moved"] = std::move(moved);
  outcome["failed"] = std::move(failed);
  co_return outcome;
}

// The service the window used is gone: start it again as "Keep after
// closing" does, and go through it at once, without waiting for the retry.
asio::awaitable<CommandResult> PairHome::start_again() {
  auto self = shared_from_this();
  {
    std::lock_guard lock(mutex_);
    if (where_ != Where::service_lost) co_return fail("the Movri VSP service is not gone; there is nothing to start");
    if (starting_) co_return fail("the Movri VSP service is already being started");
    starting_ = true;
  }
  auto start = [socket = socket_] { return start_service(socket); };
  Result<std::string> started = co_await run_blocking_job(runtime_->blocking_pool(), start);
  {
    // Cleared before the result is looked at, so that after a failed start another can be asked
    // for.
    std::lock_guard lock(mutex_);
    starting_ = false;
  }
  if (!started) co_return fail(started.error());
  // False when the retry attached first or the service does not answer yet; in the latter case
  // reconnect() is still running and takes over.
  if (attach()) announce();
  Json outcome = Json::object();
  outcome["started"] = *started;
  co_return outcome;
}

}  // namespace movri
