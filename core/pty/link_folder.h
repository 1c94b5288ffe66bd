#pragma once
// Where the pairs' endpoint links live (each link is made and removed
// through its LinkClaim, see link_claim.h).

#include "base/result.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <string_view>

namespace movri {

// $HOME/.movri/vsp when HOME is set and not empty; otherwise the temporary
// folder ($TMPDIR when set and not empty, else /tmp) joined with
// movri-vsp-links. Never the service's socket folder (a runtime folder
// joined with movri-vsp), whatever the variables say.
// Read afresh each time: nothing about it is cached.
std::filesystem::path link_folder();

// The folder (mode 0700) and its missing parents. An existing folder is fine
// only if it is a real folder of the current user that nobody else may write
// to. Every failure is an Io error that names the folder.
Status<VspError> create_link_folder(const std::filesystem::path& dir);

// The same rules for any folder whose contents only the user may change;
// what names it in a failure: "<what> <folder> refused: <reason>".
Status<VspError> create_private_folder(const std::filesystem::path& dir, std::string_view what);

// The same check of an existing folder, making nothing.
Status<VspError> check_private_folder(const std::filesystem::path& dir, std::string_view what);

}  // namespace movri
