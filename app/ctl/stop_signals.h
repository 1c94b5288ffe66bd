#pragma once
// SIGINT and SIGTERM (and one more, if given) as a descriptor to wait on,
// instead of a handler: the caller blocks them before starting any thread, so
// every thread inherits the mask and the signals stay pending for whoever waits.

#include "base/unique_fd.h"

#include <csignal>

namespace movri::ctl {

// Blocks SIGINT and SIGTERM (and the extra signal, if given) in the calling thread.
void block_stop_signals(int extra = 0);

// A signalfd readable once SIGINT or SIGTERM (or the extra signal) is pending.
// Call after block_stop_signals.
UniqueFd stop_signal_fd(int extra = 0);

}  // namespace movri::ctl
