#pragma once
// One pseudo-terminal opened for a pair side: the slave in raw mode (what a
// serial program opens through the side's link), the master non-blocking
// (what the bridge reads and writes).

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/vsp_error.h"

#include <string>

namespace movri {

struct PtyEndpoint {
  UniqueFd master;
  UniqueFd slave;
  std::string slave_path;  // the device, e.g. /dev/pts/3
};

// On failure nothing stays open.
Result<PtyEndpoint, VspError> open_pty_endpoint();

}  // namespace movri
