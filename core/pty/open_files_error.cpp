/*
 * Adds to io_error's text the limit that was met and the remedies, for the two errno values that
 * mean descriptors ran out; open_pty_endpoint passes it openpty's errno.
 */
#include "core/pty/open_files_error.h"

#include <cerrno>
#include <string>
#include <sys/resource.h>

namespace movri {

namespace {

// RLIM_INFINITY is a marker, which to_string would print as a huge number.
std::string limit_text(rlim_t limit) { return limit == RLIM_INFINITY ? "unlimited" : std::to_string(limit); }

}  // namespace

VspError descriptor_error(int errno_value) {
  VspError error = io_error(errno_value);
  if (errno_value == EMFILE) {
    rlimit limit{};
    // Without the limits the plain system text goes back, rather than the zeros limit starts with.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return error;
    error.value += ": this program may have at most " + limit_text(limit.rlim_cur) +
                   " files open (its soft limit; the hard limit is " + limit_text(limit.rlim_max) +
                   ") and each PTY pair keeps " + std::to_string(pty_pair_descriptors) + " open (a remote pair " +
                   std::to_string(remote_pair_descriptors) +
                   "). Remove pairs, or raise the limit: ulimit -n in the shell that starts the program (up to the hard "
                   "limit, which limits.conf sets), LimitNOFILE= in the service's unit";
  } else if (errno_value == ENFILE) {
    error.value += ": the system's limit on open files for all programs together (fs.file-max) is reached. Close "
                   "programs or pairs, or raise fs.file-max";
  }
  // Any other errno, such as EACCES, arrives here with io_error's text unchanged.
  return error;
}

}  // namespace movri
