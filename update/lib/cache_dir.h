#pragma once
// The folder downloaded packages go to: the user's cache folder
// ($XDG_CACHE_HOME, else the home folder's ".cache"), then the application
// identifier, then "movri-updates".

#include "core/result.h"

#include <filesystem>

namespace movri::update {

// Fails with "unknown path" when no cache folder can be found (no home folder).
Result<std::filesystem::path> download_folder();

}  // namespace movri::update
