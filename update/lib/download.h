#pragma once
// Fetches one release package into the download folder, resuming a partial
// file left by an earlier attempt, and gives it its final name only once its
// SHA-256 digest matches the expected one.

#include "update/lib/http_client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace movri::update {

struct DownloadProgress {
  std::uint64_t downloaded;  // bytes in the partial file, an earlier attempt's included
  std::uint64_t total;       // expected size of the whole package, 0 when unknown
};

// {"downloaded": ..., "total": ...}, in that order.
nlohmann::ordered_json progress_to_json(const DownloadProgress& progress);

struct DownloadRequest {
  std::string url;
  std::string sha256;  // as published: bare or "sha256:"-prefixed hexadecimal
  std::filesystem::path final_path;
};

// Called once for every block of the body written to disk.
using ProgressListener = std::function<void(const DownloadProgress&)>;

using namespace std::chrono_literals;
inline constexpr HttpSettings download_http_settings{15s, 60s};

// The final path, or the failure text for the user. Blocks until done.
Result<std::filesystem::path> download_package(const DownloadRequest& request, const ProgressListener& progress,
                                               const HttpSettings& settings = download_http_settings);

}  // namespace movri::update
