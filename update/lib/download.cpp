#include "update/lib/download.h"

#include "update/lib/file_name.h"
#include "update/lib/partial_file.h"
#include "update/lib/sha256.h"
#include "update/lib/text.h"

#include <algorithm>

namespace movri::update {

nlohmann::ordered_json progress_to_json(const DownloadProgress& progress) {
  return {{"downloaded", progress.downloaded}, {"total", progress.total}};
}

namespace {

// "bytes 400-999/1000" gives 1000; "*" or anything unreadable gives nothing.
std::optional<std::uint64_t> total_from_content_range(std::string_view range) {
  auto slash = range.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto rest = range.substr(slash + 1);
  return parse_unsigned_decimal(trim_ascii_space(rest.substr(0, rest.find('/'))));
}

// Writes the body to the partial file and hashes it block by block. A failure
// status (400 and above) is only noted: the body is not read. A body longer
// than the announced total ends the download and deletes the partial file:
// a server that does not stop would otherwise fill the disk, and every later
// attempt would resume it and hash it all again.
class PartialFileWriter : public ResponseReader {
 public:
  PartialFileWriter(PartialFile& partial, const ProgressListener& progress)
      : partial_(partial), existing_(partial.kept_size()), progress_(progress) {}

  Result<BodyChoice> on_head(const ResponseHead& head) override {
    if (head.status >= 400) {
      failed_status_ = head.status;
      return BodyChoice::skip;
    }
    bool resuming = head.status == 206 && existing_ > 0;
    if (!resuming) existing_ = 0;
    total_ = expected_total(head);
    auto prepared = resuming ? rehash_kept_part() : start_empty();
    if (!prepared) return fail(prepared.error());
    received_ = existing_;
    return BodyChoice::read;
  }

  Status<> on_block(std::span<const char> block) override {
    if (total_ > 0 && block.size() > total_ - std::min(received_, total_)) {
      partial_.remove();
      return fail("下载失败: the server sent more than the " + std::to_string(total_) + " bytes it announced");
    }
    auto written = partial_.file().write_all(block);
    if (!written) return fail("写盘失败: " + written.error());
    digest_.update(block);
    received_ += block.size();
    try {
      if (progress_) progress_({received_, total_});
    } catch (...) {
      // A listener that cannot deliver the event must not stop the download.
    }
    return Unit{};
  }

  // The status that ended the exchange without a body, if one did.
  std::optional<long> failed_status() const { return failed_status_; }

  // Makes sure the partial file is on disk and answers its digest.
  Result<std::string> finish() {
    auto synced = partial_.file().sync();
    if (!synced) return fail("写盘失败: " + synced.error());
    return digest_.finish_hex();
  }

 private:
  std::uint64_t expected_total(const ResponseHead& head) const {
    if (auto range = head.header("Content-Range"))
      if (auto total = total_from_content_range(*range)) return *total;
    auto length = head.header("Content-Length");
    std::uint64_t body_length = length ? parse_unsigned_decimal(trim_ascii_space(*length)).value_or(0) : 0;
    return head.status == 206 ? body_length + existing_ : body_length;
  }

  // Reading the kept part leaves the position at its end, where the body goes on.
  Status<> rehash_kept_part() {
    auto fed = feed_file(digest_, partial_.file());
    if (!fed) return fail("半成品读取失败: " + fed.error());
    auto at_end = partial_.file().seek_to_end();
    if (!at_end) return fail("创建半成品失败: " + at_end.error());
    return Unit{};
  }

  Status<> start_empty() {
    auto emptied = partial_.file().empty();
    if (!emptied) return fail("创建半成品失败: " + emptied.error());
    return Unit{};
  }

  PartialFile& partial_;
  std::uint64_t existing_;
  const ProgressListener& progress_;
  std::optional<long> failed_status_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  Sha256 digest_;
};

// The server says the range starts at or past the end: the kept partial file
// may already be the whole package. Its digest decides.
Result<std::filesystem::path> settle_complete_partial(PartialFile& partial, const std::filesystem::path& final_path,
                                                      const std::string& expected) {
  Sha256 digest;
  auto fed = feed_file(digest, partial.file());
  if (!fed) return fail("读取失败: " + fed.error());
  if (digest.finish_hex() != expected) {
    partial.remove();
    return fail("半成品校验失败,请重新下载");
  }
  auto moved = partial.rename_to(final_path);
  if (!moved) return fail(moved.error());
  return final_path;
}

}  // namespace

Result<std::filesystem::path> download_package(const DownloadRequest& request, const ProgressListener& progress,
                                               const HttpSettings& settings) {
  auto expected = normalize_sha256(request.sha256);
  if (!expected) return fail(expected.error());
  if (!request.url.starts_with("https://") && !request.url.starts_with("http://"))
    return fail("非法下载地址: " + request.url);

  // Held until the file has its final name or is given up.
  auto partial = PartialFile::claim(partial_path_for(request.final_path));
  if (!partial) return fail(partial.error());
  std::uint64_t existing = partial->kept_size();
  PartialFileWriter writer(*partial, progress);
  auto exchange =
      http_get({request.url, {{"Range", "bytes=" + std::to_string(existing) + "-"}}}, settings, writer);
  if (!exchange) {
    const auto& failure = exchange.error();
    switch (failure.kind) {
      case HttpFailureKind::no_response: return fail("下载失败: " + failure.description);
      case HttpFailureKind::body_interrupted: return fail("下载中断: " + failure.description);
      case HttpFailureKind::reader_failed: return fail(failure.description);
    }
  }

  if (auto status = writer.failed_status()) {
    if (*status == 416 && existing > 0) return settle_complete_partial(*partial, request.final_path, *expected);
    return fail("下载失败: HTTP " + std::to_string(*status));
  }

  auto actual = writer.finish();
  if (!actual) return fail(actual.error());
  if (*actual != *expected) {
    partial->remove();
    return fail("sha256 校验失败: 期望 " + *expected + ", 实得 " + *actual);
  }
  auto moved = partial->rename_to(request.final_path);
  if (!moved) return fail(moved.error());
  return request.final_path;
}

}  // namespace movri::update
