#pragma once
// Whether only the user may change a file or a folder. Whoever else may change
// one may change what we read from it or swap it for something of their own,
// so we trust only a real folder or regular file (never a symbolic link) that
// belongs to the current user and that neither group nor others may write to.

#include <optional>
#include <string>
#include <sys/stat.h>

namespace movri {

enum class PathKind { folder, regular_file };

// Why the path, as lstat or fstat saw it, is not the user's alone ("it is a
// symbolic link", "it is not a folder", "it is not a regular file", "it belongs
// to another user (uid N)", "other users may write to it (mode 0NNN)");
// nullopt when it is.
std::optional<std::string> why_not_private(const struct stat& status, PathKind kind);

}  // namespace movri
