#pragma once
// The saved pairs' file: $XDG_CONFIG_HOME/movri-vsp/saved-pairs.json (else
// ~/.config/movri-vsp/saved-pairs.json), {"pairs":[<saved pair>...]}, mode
// 0600, replaced whole on every change so that it is whole whenever the
// process dies. A file that cannot be read is never overwritten nor deleted:
// it is moved aside, to saved-pairs.json.unreadable-<YYYYMMDD-HHMMSS>.

#include "app/vsp/saved_pair.h"
#include "base/result.h"
#include "base/unique_fd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movri {

// Failure when neither XDG_CONFIG_HOME nor HOME is set.
Result<std::filesystem::path> saved_pairs_path();

struct LoadedPairs {
  std::vector<SavedPair> pairs;
  // Set when the file could not be read: why, and where it went.
  std::optional<std::string> problem;
  // The file could not be moved aside either: it must not be written over.
  bool keep_away = false;
};

// No file is no saved pairs.
LoadedPairs load_saved_pairs(const std::filesystem::path& file);

// Makes the folder (mode 0700) when missing, then replaces the file.
Status<> store_saved_pairs(const std::filesystem::path& file, const std::vector<SavedPair>& pairs);

// Every host changes the file only while it holds an exclusive lock on
// saved-pairs.json.lock beside it (made 0600, with the folder when missing),
// reading the file again first: two hosts saving at once both keep their
// pair. The lock goes with the descriptor.
Result<UniqueFd> lock_saved_pairs(const std::filesystem::path& file);

// With the lock held, a temporary file beside the file (saved-pairs.json.XXXXXX)
// is one that a writer killed between writing and renaming left behind.
void remove_leftover_temporaries(const std::filesystem::path& file);

}  // namespace movri
