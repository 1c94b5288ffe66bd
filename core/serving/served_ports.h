#pragma once
// The servers of the process, one per served pair side, on one thread of
// their own: serving, stopping and listing them. A server whose path went
// away (its pair removed) is forgotten at the next look.

#include "base/json.h"
#include "base/result.h"
#include "core/serving/port_server.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace movri {

struct ServeRequest {
  std::string id;      // the pair
  LineSide side = LineSide::a;
  std::string path;    // its link
  std::optional<std::string> listen;  // absent: loopback, any free port
  ServeMode mode = ServeMode::rfc2217;
  WithPairLines with_lines;
};

struct ServedRecord {
  std::string id;
  std::string side;     // "a" or "b"
  std::string path;
  std::string address;  // as bound: "127.0.0.1:40123"
  std::string mode;     // "rfc2217" or "raw"
  std::size_t clients = 0;
  std::uint64_t refused = 0;
  std::uint64_t dropped = 0;
};

// {"id","side","path","address","mode","clients","refused","dropped"}
Json to_json(const ServedRecord& record);

class ServedPorts {
 public:
  // log: where the servers say what their clients do not hear; by default, stderr.
  explicit ServedPorts(const ServeLimits& limits = {}, ServerLog log = {});
  ~ServedPorts();  // stops every server

  ServedPorts(const ServedPorts&) = delete;
  ServedPorts& operator=(const ServedPorts&) = delete;

  Result<ServedRecord> serve(ServeRequest request);
  // Stops the servers of the pair (of one side, when given).
  Status<> unserve(const std::string& id, std::optional<LineSide> side);
  // Every server, in the order served.
  std::vector<ServedRecord> served();

 private:
  struct Entry {
    std::string id;
    LineSide side;
    std::string path;
    ServeMode mode;
    std::shared_ptr<PortServer> server;
  };
  static ServedRecord record_of(const Entry& entry);
  std::vector<Entry> take_ended();

  ServeLimits limits_;
  ServerLog log_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  std::thread thread_;
  std::mutex mutex_;  // over entries_
  std::vector<Entry> entries_;
};

}  // namespace movri
