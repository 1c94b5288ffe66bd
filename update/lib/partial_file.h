#pragma once
// The partial file of one download, claimed for the whole job: opened without
// following a link, a regular file, and under an exclusive lock, so that a
// second download of the same file fails at once instead of writing into it.

#include "base/result.h"
#include "update/lib/system_file.h"

#include <cstdint>
#include <filesystem>

namespace movri::update {

class PartialFile {
 public:
  // Opens the file at path, created (permission bits 0666 less the
  // file-creation mask) when missing, and locks it. The failure is the text
  // for the user: "下载失败: ..." for a link, a file that is not a regular
  // one, or a file another download holds; "创建半成品失败: ..." otherwise.
  static Result<PartialFile> claim(const std::filesystem::path& path);

  PartialFile(PartialFile&&) = default;
  PartialFile& operator=(PartialFile&&) = delete;
  // Removes the file again when this claim created it and nothing was
  // written, then lets go of the lock.
  ~PartialFile();

  // The size when claimed: what an earlier attempt kept.
  std::uint64_t kept_size() const { return kept_size_; }
  // Reads and writes go through here, while the lock is held.
  SystemFile& file() { return file_; }

  // Deletes the file (a failure is ignored).
  void remove();
  // Gives the file its final name, replacing any file of that name; the
  // failure is "落名失败: ..." with the system's error text.
  Status<> rename_to(const std::filesystem::path& final_path);

 private:
  PartialFile(std::filesystem::path path, SystemFile file, bool created, std::uint64_t kept_size)
      : path_(std::move(path)), file_(std::move(file)), created_(created), kept_size_(kept_size) {}

  std::filesystem::path path_;
  SystemFile file_;
  bool created_;
  std::uint64_t kept_size_;
  bool at_path_ = true;  // still under path_: neither removed nor renamed
};

}  // namespace movri::update
