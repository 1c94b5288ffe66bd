#pragma once
// The path a server serves (a pair side's link or a device), opened as a
// serial program opens its port, and what a client's port requests do to it:
// the settings are set on that open terminal, so they apply to the side as
// if its program had set them. A pair side's modem lines are the pair's:
// the client's DTR, RTS and break are the side's outputs, the side's inputs
// (CTS, DSR, DCD, RI) are what the client is told.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/lines/line_access.h"
#include "core/serving/rfc2217_server_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace movri {

// Calls its argument with the pair's line access while the pair cannot be
// removed; false when the pair is gone or has no lines.
using WithPairLines = std::function<bool(const std::function<void(PairLineAccess&)>&)>;

class ServedSide {
 public:
  // Opens path read-write, without becoming its controlling terminal,
  // non-blocking. with_lines may be empty (a path without a pair's lines).
  static Result<ServedSide> open(const std::string& path, LineSide side, WithPairLines with_lines);

  int fd() const { return fd_.get(); }
  // Gives the descriptor up (to the server's reactor).
  int release() { return fd_.release(); }

  // Applies one request of a client and answers the value in force.
  std::uint32_t apply(const PortRequest& request);

  // The side's inputs as NOTIFY-MODEMSTATE bits; none without the pair's lines.
  std::optional<std::uint8_t> modem_inputs() const;

 private:
  std::uint32_t control(std::uint8_t value);
  void set_outputs(std::optional<bool> dtr, std::optional<bool> rts);

  UniqueFd fd_;
  int io_fd_ = -1;  // the descriptor the requests act on, kept after release()
  LineSide side_ = LineSide::a;
  WithPairLines with_lines_;
  std::shared_ptr<PairLines> lines_;
};

}  // namespace movri
