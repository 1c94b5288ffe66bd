#pragma once
// What `monitor` shows of one pair's traffic, in order: the chunks of each
// vsp:traffic slice, those the events skipped read back from the ring, and
// what the ring lost before it could be read said as such, in chunks and
// bytes. Its cursor only moves forward, so no chunk is asked for twice.

#include "app/ctl/ctl_args.h"
#include "app/ctl/service_client.h"
#include "core/monitor/traffic_ring.h"

#include <cstdint>
#include <optional>
#include <string>

namespace movri::ctl {

class TrafficPrinter {
 public:
  // next_seq: the first chunk to show; bytes_before: what the monitor took
  // in before it, when known (a fresh ring: its dropped bytes).
  TrafficPrinter(ServiceClient& service, std::string id, std::string name, std::optional<RawDirection> raw,
                 std::uint64_t next_seq, std::optional<std::uint64_t> bytes_before);

  // The chunks of one vsp:traffic slice, after any the events skipped.
  Status<> slice(const Json& slice);

  // The reader of stdout went away: nothing more can be shown.
  bool output_closed() const { return output_closed_; }

 private:
  // Reads the chunks from next_seq_ up to (not including) until from the ring.
  Status<> catch_up(std::uint64_t until);
  // Chunks next_seq_ to seq - 1 are lost; bytes_before is where seq starts in the stream, when known.
  void lost(std::uint64_t seq, std::optional<std::uint64_t> bytes_before);
  void show(const TrafficChunk& chunk);
  void write_raw(std::string_view bytes);

  ServiceClient& service_;
  std::string id_;
  std::string name_;
  std::optional<RawDirection> raw_;
  std::uint64_t next_seq_;
  std::optional<std::uint64_t> bytes_before_;  // what the monitor took in before next_seq_
  bool output_closed_ = false;
};

}  // namespace movri::ctl
