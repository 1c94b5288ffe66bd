#pragma once
// Where saved traffic captures go: the folder "Movri VSP captures" in the
// user's Downloads folder, which is the XDG user dir DOWNLOAD
// (XDG_DOWNLOAD_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, ~/.config when that
// is unset) or else $HOME/Downloads.

#include "base/result.h"
#include "base/unique_fd.h"

#include <filesystem>

namespace movri {

// The path only; nothing is made. Fails when HOME is unset or empty. Reads
// user-dirs.dirs only when it is a regular file: a FIFO or a device there is
// never waited on.
Result<std::filesystem::path> capture_folder();

// Opens the folder to write captures in, made (mode 0700) with its missing
// parents. Whoever else may change it could swap a capture for a link of
// their choosing, or read what the user's devices said: refused, with the
// reason, when the folder or the one it is in belongs to another user (also
// through a symbolic link), and when others may write to the folder.
Result<UniqueFd> open_capture_folder(const std::filesystem::path& folder);

}  // namespace movri
