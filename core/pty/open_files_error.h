#pragma once
// A pair needs descriptors that live as long as it does: a PTY pair six (two
// masters, two slaves, two lock files), a remote pair four (its master, its
// slave, its lock file and its connection). When the system gives no more,
// its own words ("Too many open files") say neither which limit was met nor
// what to do about it.

#include "core/vsp_error.h"

namespace movri {

inline constexpr int pty_pair_descriptors = 6;
inline constexpr int remote_pair_descriptors = 4;

// io_error's text, followed for EMFILE by the process's limit (soft and hard)
// and the remedies, for ENFILE by the system's.
VspError descriptor_error(int errno_value);

}  // namespace movri
