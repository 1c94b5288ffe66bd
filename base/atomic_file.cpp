/*
 * Replaces a file through a sibling temporary and clears away siblings whose writer died. Both
 * halves meet in the temporary's name: the writer puts its process id there, and the cleanup
 * parses it back to ask whether that process still exists. A change to the form of the name must
 * be made on both sides.
 */
#include "base/atomic_file.h"

#include "base/unique_fd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {

namespace {

constexpr std::size_t random_part = 6;  // mkostemp's XXXXXX

// What every temporary of file is named with, before its writer's process id.
std::string temporary_start(const std::filesystem::path& file) { return "." + file.filename().string() + ".tmp-"; }

// The writer's process id when name is one of file's temporaries.
std::optional<pid_t> temporary_writer(const std::filesystem::path& file, std::string_view name) {
  const std::string start = temporary_start(file);
  if (!name.starts_with(start)) return std::nullopt;
  name.remove_prefix(start.size());
  auto dash = name.find('-');
  // At most nine digits, so the id, up to 999999999, fits a 32-bit pid_t and stol cannot overflow.
  // In .notes.tmp-4321-aB3xYz the dash is at 4, leaving 4321 and six random characters.
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  std::string_view pid = name.substr(0, dash), random = name.substr(dash + 1);
  auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  auto is_alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  if (!std::all_of(pid.begin(), pid.end(), is_digit)) return std::nullopt;
  if (random.size() != random_part || !std::all_of(random.begin(), random.end(), is_alnum)) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH counts as
// ended; zero or a negative id would address a process group.
bool has_ended(pid_t process) { return process > 0 && ::kill(process, 0) != 0 && errno == ESRCH; }

}  // namespace

Status<> write_file_atomically(const std::filesystem::path& file, std::string_view text, mode_t mode) {
  auto failed = [&](std::string_view step) {
    return fail("cannot " + std::string(step) + " " + file.string() + ": " + std::strerror(errno));
  };
  std::string name = temporary_start(file) + std::to_string(::getpid()) + "-" + std::string(random_part, 'X');
  std::string temporary = (file.parent_path() / name).string();
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return failed("write");
  // From here on, a failure leaves no temporary file behind.
  auto failed_and_removed = [&](std::string_view step) {
    // The message is built first because unlink may overwrite errno.
    auto failure = failed(step);
    ::unlink(temporary.c_str());
    return failure;
  };
  // mkostemp creates the file with mode 0600; fchmod sets the requested mode regardless of the
  // umask.
  if (::fchmod(fd.get(), mode) != 0) return failed_and_removed("write");
  for (std::string_view rest = text; !rest.empty();) {
    ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failed_and_removed("write");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Flushed before the rename, or a power cut could leave the new name pointing at incomplete
  // text.
  if (::fsync(fd.get()) != 0) return failed_and_removed("write");
  // Closed by hand so that a close error is reported; release keeps fd from closing it again.
  if (::close(fd.release()) != 0) return failed_and_removed("write");
  if (::rename(temporary.c_str(), file.c_str()) != 0) return failed_and_removed("replace");

  // The rename is durable only once the folder's entry is.
  UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new text already stands under file's name here, so there is no temporary to unlink.
  if (!folder || ::fsync(folder.get()) != 0) return failed("replace");
  return Unit{};
}

void remove_abandoned_temporaries(const std::filesystem::path& file) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    auto writer = temporary_writer(file, entry.path().filename().string());
    if (!writer || !has_ended(*writer) || !entry.is_regular_file(error)) continue;
    std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace movri
