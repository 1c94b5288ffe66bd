#pragma once
// Replacing a file so that it is whole at every moment, a crash or a power
// cut included: the new text goes to a temporary file beside it, which is
// flushed to disk, renamed over the old one, and the folder flushed too.
// The temporary is named .<name>.tmp-<pid>-<six random letters or digits>,
// a name no user gives a file, so that tidying up never touches theirs.

#include "base/result.h"

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace movri {

// The folder must exist. Failure: what went wrong, naming the file.
Status<> write_file_atomically(const std::filesystem::path& file, std::string_view text, mode_t mode);

// Removes the temporaries of file that a writer killed between writing and
// renaming left behind: those of exactly that name whose process has ended.
// Called while holding the lock every writer of file holds while it writes.
void remove_abandoned_temporaries(const std::filesystem::path& file);

}  // namespace movri
