#pragma once
// The pairs the user asked to keep across restarts, as the saved pairs' file
// holds them, and what became of each when the service last made it again.
// The file is read at the first use, and read again and written whole, under
// its lock, at every change; every host shares it, and only the service makes
// the pairs again at its start.

#include "app/vsp/saved_pair.h"
#include "app/vsp/saved_pairs_file.h"
#include "base/result.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movri {

class SavedPairs {
 public:
  // file: where the pairs are kept; a failure (no folder to keep them in) is
  // what saving answers.
  explicit SavedPairs(Result<std::filesystem::path> file) : file_(std::move(file)) {}

  // Adds the pair, or replaces the one of its id (a bad entry of that id
  // included), and writes the file.
  Status<> save(const SavedPair& pair);
  // Removes the pair of that id, and any bad entry of that id, and writes the file.
  Status<> forget(std::string_view id);

  std::vector<SavedPair> pairs();
  // The file's entries that cannot be used, each with its place and reason.
  std::vector<BadSavedEntry> bad_entries();
  // Why the pair could not be made again at the last start; nullopt when it was, or was saved since.
  std::optional<std::string> failure(std::string_view id);
  void set_failure(std::string_view id, std::optional<std::string> reason);
  // Why the file could not be read, and where it went; nullopt when it could.
  std::optional<std::string> problem();
  // The file's path, or why there is none.
  const Result<std::filesystem::path>& file() const { return file_; }

 private:
  void load();  // with mutex_ held
  // With mutex_ held and the file locked.
  Status<> store(std::vector<SavedPair> pairs, std::vector<BadSavedEntry> bad_entries);
  // Reads the file again under its lock and writes what edit made of it
  // (nothing when edit answers false). With mutex_ held.
  Status<> change(const std::function<bool(std::vector<SavedPair>&, std::vector<BadSavedEntry>&)>& edit);

  const Result<std::filesystem::path> file_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool keep_away_ = false;
  std::vector<SavedPair> pairs_;
  std::vector<BadSavedEntry> bad_entries_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::optional<std::string> problem_;
};

}  // namespace movri
