#pragma once
// Replacing a file so that it is whole at every moment, a crash or a power
// cut included: the new text goes to a temporary file beside it, which is
// flushed to disk, renamed over the old one, and the folder flushed too.

#include "base/result.h"

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace movri {

// The folder must exist. Failure: what went wrong, naming the file.
Status<> write_file_atomically(const std::filesystem::path& file, std::string_view text, mode_t mode);

}  // namespace movri
