#include "update/lib/partial_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace movri::update {

namespace {

std::string busy_text(const std::filesystem::path& path) {
  return "下载失败: another download of this file is running (" + path.string() + ")";
}

// A new file, or the one already there. O_NONBLOCK keeps a planted FIFO or
// device from making the open itself wait; a regular file ignores it.
int open_partial(const std::filesystem::path& path, bool& created) {
  created = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  created = false;
  return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

Result<PartialFile> PartialFile::claim(const std::filesystem::path& path) {
  // A download that held the lock until just now may have renamed or removed
  // the file we opened: then the path is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool created = false;
    int fd = open_partial(path, created);
    if (fd < 0 && errno == ENOENT && !created) continue;  // gone between the two opens
    if (fd < 0 && errno == ELOOP) return fail("下载失败: " + path.string() + " is a symbolic link");
    if (fd < 0) return fail("创建半成品失败: " + system_error_text(errno));
    SystemFile file(fd);

    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return fail("创建半成品失败: " + system_error_text(errno));
    if (!S_ISREG(opened.st_mode)) return fail("下载失败: " + path.string() + " is not a regular file");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
      return fail(errno == EWOULDBLOCK ? busy_text(path) : "创建半成品失败: " + system_error_text(errno));

    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
      continue;
    return PartialFile(path, std::move(file), created, static_cast<std::uint64_t>(opened.st_size));
  }
  return fail(busy_text(path));
}

PartialFile::~PartialFile() {
  if (!file_.is_open() || !at_path_ || !created_) return;
  struct stat now {};
  if (::fstat(file_.descriptor(), &now) == 0 && now.st_size == 0) remove();
}

void PartialFile::remove() {
  ::unlink(path_.c_str());
  at_path_ = false;
}

Status<> PartialFile::rename_to(const std::filesystem::path& final_path) {
  if (std::rename(path_.c_str(), final_path.c_str()) != 0) return fail("落名失败: " + system_error_text(errno));
  at_path_ = false;
  return Unit{};
}

}  // namespace movri::update
