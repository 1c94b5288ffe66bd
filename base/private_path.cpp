/*
 * Tests a stat result for type, then owner, then write permission, and returns the first reason
 * that applies.
 */
#include "base/private_path.h"

#include <cstdio>
#include <unistd.h>

namespace movri {

std::optional<std::string> why_not_private(const struct stat& status, PathKind kind) {
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  if (kind == PathKind::folder && !S_ISDIR(status.st_mode)) return "it is not a folder";
  if (kind == PathKind::regular_file && !S_ISREG(status.st_mode)) return "it is not a regular file";
  if (status.st_uid != ::geteuid()) return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  // Either write bit is enough: 0664 has the group's bit 0020 set and is refused as "mode 0664",
  // while 0644 passes.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("other users may write to it (mode ") + mode + ")";
  }
  return std::nullopt;
}

}  // namespace movri
