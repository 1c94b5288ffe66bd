#pragma once
// The update panel's download: the package goes into the per-user cache folder
// under its sanitised name, verified against its published digest.

#include "base/result.h"
#include "update/lib/download.h"

#include <filesystem>
#include <string>

namespace movri::update {

// Blocking: prepares the cache folder, then downloads and verifies. Answers
// the final file's path, or the text the user sees.
Result<std::filesystem::path> download_into_cache(const std::string& url, const std::string& sha256,
                                                  const std::string& filename, const ProgressListener& progress);

}  // namespace movri::update
