/*
 * Writes the text to a uniquely named sibling file and renames that over the target, so a reader
 * opens either the old content or the new. The order is what makes this hold: permissions, data,
 * flush and close all come before the rename, and the folder is flushed after it.
 */
#include "base/atomic_file.h"

#include "base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {

Status<> write_file_atomically(const std::filesystem::path& file, std::string_view text, mode_t mode) {
  auto failed = [&](std::string_view step) {
    return fail("cannot " + std::string(step) + " " + file.string() + ": " + std::strerror(errno));
  };
  std::string temporary = file.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return failed("write");
  // From here on, a failure leaves no temporary file behind.
  auto failed_and_removed = [&](std::string_view step) {
    // The message is built first because unlink may overwrite errno.
    auto failure = failed(step);
    ::unlink(temporary.c_str());
    return failure;
  };
  // mkostemp creates the file readable by its owner only; fchmod sets the exact mode, unaffected
  // by the umask.
  if (::fchmod(fd.get(), mode) != 0) return failed_and_removed("write");
  for (std::string_view rest = text; !rest.empty();) {
    ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failed_and_removed("write");
    // A write may accept only part of the text, so the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return failed_and_removed("write");
  // release() hands the descriptor over, so the destructor does not close it a second time.
  if (::close(fd.release()) != 0) return failed_and_removed("write");
  if (::rename(temporary.c_str(), file.c_str()) != 0) return failed_and_removed("replace");

  // The rename is durable only once the folder's entry is.
  UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new text is already in place by now; a failure here means only that its durability is not
  // confirmed.
  if (!folder || ::fsync(folder.get()) != 0) return failed("replace");
  return Unit{};
}

}  // namespace movri
