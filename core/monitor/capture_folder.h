#pragma once
// Where saved traffic captures go: the folder "Movri VSP captures" in the
// user's Downloads folder, which is the XDG user dir DOWNLOAD
// (XDG_DOWNLOAD_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, ~/.config when that
// is unset) or else $HOME/Downloads.

#include "base/result.h"

#include <filesystem>

namespace movri {

// The path only; nothing is made. Fails when HOME is unset or empty.
Result<std::filesystem::path> capture_folder();

}  // namespace movri
