#pragma once
// Starts run's command under the serial filter (see
// core/supervision/serial_filter.h) and answers its serial calls on our
// pairs from this process, the command's parent: the ancestor that may read
// and write its memory.

#include "base/result.h"
#include "core/lines/line_access.h"
#include "core/supervision/supervisor.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace movri::ctl {

struct StartedCommand {
  pid_t pid = -1;
  std::unique_ptr<Supervisor> supervisor;  // null when the command runs without line emulation
};

struct StartFailure {
  std::string text;
  int status;  // 127: no such command, 126: it cannot be run, 1: no line emulation with --lines
};

// Without seccomp user notification the command runs unsupervised, and
// stderr says so once; with lines_required that is a failure instead.
Result<StartedCommand, StartFailure> start_supervised(std::vector<std::string> command,
                                                     std::vector<std::string> environment,
                                                     std::vector<PairLineAccess> pairs, bool lines_required);

}  // namespace movri::ctl
