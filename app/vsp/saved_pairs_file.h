#pragma once
// The saved pairs' file: $XDG_CONFIG_HOME/movri-vsp/saved-pairs.json (else
// ~/.config/movri-vsp/saved-pairs.json), {"pairs":[<saved pair>...]}, mode
// 0600, replaced whole on every change so that it is whole whenever the
// process dies.
//
// Only what the user alone may change is trusted: the file, its folder and its
// lock must each be the user's own, not a symbolic link, and writable by
// neither group nor others; the file must be a regular file of at most 1 MiB.
// A file or folder that fails those rules is refused: reported, left as it is,
// never read, written, moved nor deleted. A file of the user's own that cannot
// be read (not JSON, no list of pairs, too large) is never overwritten nor
// deleted either: it is moved aside, to saved-pairs.json.unreadable-<YYYYMMDD-HHMMSS>.
// An entry of the list that cannot be used is reported and kept in the file
// as it is, among the others, whatever is saved later.

#include "app/vsp/saved_pair.h"
#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movri {

inline constexpr std::size_t max_saved_pairs_file_size = std::size_t{1} << 20;

// Failure when neither XDG_CONFIG_HOME nor HOME is set.
Result<std::filesystem::path> saved_pairs_path();

// An entry of the file's list that is not a saved pair this program can make.
struct BadSavedEntry {
  Json entry;          // as the file holds it
  std::string reason;  // what is wrong with it ("\"pacing\" is not true or false")
  // How many usable entries came before it in the file: it is written back
  // after as many, so that it stays where the user put it.
  std::size_t good_before = 0;
  // Its place in the file's list, as last read or written (see place_bad_entries).
  std::size_t index = 0;

  // Its "id" and "name" when they are text, to name it by.
  std::optional<std::string> id() const;
  std::optional<std::string> name() const;
};

// Sets each entry's index to where it goes among pair_count saved pairs.
void place_bad_entries(std::vector<BadSavedEntry>& bad_entries, std::size_t pair_count);

struct LoadedPairs {
  std::vector<SavedPair> pairs;
  std::vector<BadSavedEntry> bad_entries;
  // Set when the file could not be read or is refused: why, and where it went.
  std::optional<std::string> problem;
  // The file may not be written over: it is refused, or could not be moved aside.
  bool keep_away = false;
};

// No file is no saved pairs.
LoadedPairs load_saved_pairs(const std::filesystem::path& file);

// Makes the folder (mode 0700) when missing, then replaces the file, each bad
// entry at its index (place_bad_entries first).
Status<> store_saved_pairs(const std::filesystem::path& file, const std::vector<SavedPair>& pairs,
                           const std::vector<BadSavedEntry>& bad_entries);

// Every host changes the file only while it holds an exclusive lock on
// saved-pairs.json.lock beside it (made 0600, with the folder when missing),
// reading the file again first: two hosts saving at once both keep their
// pair. The lock goes with the descriptor.
Result<UniqueFd> lock_saved_pairs(const std::filesystem::path& file);

}  // namespace movri
