/*
 * Keeps the table of running port servers and the one thread that does their I/O. serve() parses
 * the address, opens the path, starts a server on io_ and records it; unserve() and the destructor
 * take entries out of the table and stop them. Callers' threads share entries_ under mutex_, but
 * stop() waits for the I/O thread, so it is called after the lock is released. Ended servers are
 * swept out whenever serve(), unserve() or served() runs.
 */
#include "core/serving/served_ports.h"

#include "core/serving/listen_address.h"

#include <cstdio>

namespace movri {

namespace {

std::string side_text(LineSide side) { return side == LineSide::a ? "a" : "b"; }

void log_to_stderr(const std::string& text) { std::fprintf(stderr, "movri-vsp: %s\n", text.c_str()); }

}  // namespace

Json to_json(const ServedRecord& record) {
  return Json{{"id", record.id},           {"side", record.side},       {"path", record.path},
              {"address", record.address}, {"mode", record.mode},       {"clients", record.clients},
              {"refused", record.refused}, {"dropped", record.dropped}};
}

// Members are built in the order declared, so the work guard exists before the thread calls run();
// without it run() would return at once for lack of work.
ServedPorts::ServedPorts(const ServeLimits& limits, ServerLog log)
    : limits_(limits), log_(log ? std::move(log) : ServerLog(log_to_stderr)), keep_running_(io_.get_executor()), thread_([this] { io_.run(); }) {}

ServedPorts::~ServedPorts() {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
  // The servers are stopped while the I/O thread still runs, since stop() returns only once that
  // context has closed them. Only then may the guard, the context and the thread go.
  for (auto& entry : entries) entry.server->stop();
  keep_running_.reset();
  io_.stop();
  thread_.join();
}

ServedRecord ServedPorts::record_of(const Entry& entry) {
  auto counts = entry.server->counts();
  return ServedRecord{entry.id,
                      side_text(entry.side),
                      entry.path,
                      listen_address_text(entry.server->bound()),
                      entry.mode == ServeMode::rfc2217 ? "rfc2217" : "raw",
                      counts.clients,
                      counts.refused,
                      counts.dropped};
}

// Only moves the ended servers out; each caller stops them afterwards, without the lock.
std::vector<ServedPorts::Entry> ServedPorts::take_ended() {
  std::vector<Entry> ended;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->server->ended()) {
      ended.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

Result<ServedRecord> ServedPorts::serve(ServeRequest request) {
  // Sweeping first lets a side be served again after its earlier path went away, instead of being
  // refused as served already.
  for (auto& entry : take_ended()) entry.server->stop();
  auto at = parse_listen_address(request.listen);
  if (!at) return fail(at.error());
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.id == request.id && entry.side == request.side)
        return fail("side " + side_text(request.side) + " of " + request.id + " is served already, at " +
                    listen_address_text(entry.server->bound()));
  }
  auto side = ServedSide::open(request.path, request.side, std::move(request.with_lines));
  if (!side) return fail(side.error());
  auto server = PortServer::start(io_, *at, request.mode, std::move(*side), limits_, log_);
  if (!server) return fail(server.error());
  // The record is made before the entry is moved into the table, and its address is the bound one,
  // so a request for port 0 gets the real port back.
  Entry entry{request.id, request.side, request.path, request.mode, *server};
  auto record = record_of(entry);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  return record;
}

Status<> ServedPorts::unserve(const std::string& id, std::optional<LineSide> side) {
  std::vector<Entry> stopping;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->id == id && (!side || it->side == *side)) {
        stopping.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The entries asked for have left the table already, so a server that had ended by itself still
  // counts as found and unserve() succeeds for it.
  for (auto& entry : take_ended()) entry.server->stop();
  if (stopping.empty())
    return fail(side ? "side " + side_text(*side) + " of " + id + " is not served" : id + " is not served");
  for (auto& entry : stopping) entry.server->stop();
  return Unit{};
}

std::vector<ServedRecord> ServedPorts::served() {
  for (auto& entry : take_ended()) entry.server->stop();
  std::vector<ServedRecord> records;
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) records.push_back(record_of(entry));
  return records;
}

}  // namespace movri
