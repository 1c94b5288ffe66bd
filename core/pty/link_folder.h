#pragma once
// Where the pairs' endpoint links live, and making and removing one link.

#include "base/result.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <string_view>

namespace movri {

// $HOME/.movri/vsp when HOME is set and not empty; otherwise the temporary
// folder ($TMPDIR when set and not empty, else /tmp) joined with movri-vsp.
// Read afresh each time: nothing about it is cached.
std::filesystem::path link_folder();

// The folder (mode 0700) and its missing parents. An existing folder is fine
// only if it is a real folder of the current user that nobody else may write
// to; otherwise an Io error names the folder and the reason.
Status<VspError> create_link_folder(const std::filesystem::path& dir);

// The same rules for any folder whose contents only the user may change; what
// names it in a refusal: "<what> <folder> refused: <reason>".
Status<VspError> create_private_folder(const std::filesystem::path& dir, std::string_view what);

// Replaces whatever is at link (a stale link of an earlier run, a file) by a
// symbolic link to target.
Status<VspError> make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes the link if it is there; errors are of no use to anyone and ignored.
void remove_link(const std::filesystem::path& link);

}  // namespace movri
