/*
 * Prepares the download folder, stops with its error if that fails, and otherwise passes the
 * address, digest and sanitised target path to download_package, whose result it returns
 * unchanged.
 */
#include "update/desktop/download_entry.h"

#include "update/lib/cache_dir.h"
#include "update/lib/file_name.h"

namespace movri::update {

Result<std::filesystem::path> download_into_cache(const std::string& url, const std::string& sha256,
                                                  const std::string& filename, const ProgressListener& progress) {
  auto folder = prepare_download_folder();
  if (!folder) return fail(folder.error());
  return download_package(DownloadRequest{url, sha256, *folder / sanitize_file_name(filename)}, progress);
}

}  // namespace movri::update
