#pragma once
// A pair side's master descriptor, registered with the I/O reactor.
//
// Each master is used by both copy tasks of its pair: one reads from it, the
// other writes into it, and the two may run at the same moment on different
// worker threads. An Asio descriptor object must not be used by two
// coroutines at once, so the master is dup()ed and each task owns its own
// descriptor over the same open file. The master is really closed when the
// last of the two is, that is when the last task lets go of it.
//
// The reading end is registered for good. The writing end is registered only
// while its task waits for room (see copy_task.cpp): a registration for
// writability that stays would wake the reactor each time the far side reads,
// for nothing.

#include "core/result.h"
#include "core/unique_fd.h"
#include "core/vsp_error.h"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace movri {

struct MasterPort {
  asio::posix::stream_descriptor read_end;   // for the task that reads this side
  UniqueFd write_end;                         // for the task that writes into this side
};

// Takes the master; on failure it has been closed.
Result<MasterPort, VspError> register_master(asio::io_context& io, UniqueFd master);

}  // namespace movri
