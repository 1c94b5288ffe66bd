/*
 * Turns a list of traffic chunks into new capture files. save_capture opens the folder once and
 * does its creating and deleting through that descriptor, then gathers each file's text in memory
 * and writes it out in blocks. The files of one capture stand or fall together: a failed creation,
 * write or close removes the whole set. capture_line formats one chunk for the text format, while
 * the twin format takes its lines from the recording functions.
 */
#include "core/monitor/capture_file.h"

#include "base/unique_fd.h"
#include "core/monitor/capture_folder.h"
#include "core/monitor/monitor_records.h"
#include "core/twins/recording.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace movri {

namespace {

namespace fs = std::filesystem;

// Takes the error number as an argument, so a caller can save errno before cleanup calls overwrite
// it.
std::string reason(int error) { return std::generic_category().message(error); }

struct NewFile {
  fs::path path;
  UniqueFd fd;
  std::string pending;  // written out in blocks
};

// Deletes by file name relative to the open folder descriptor, so it reaches the folder the files
// were made in even if the path has since been renamed. Files already closed are removed too.
void remove_all(int folder, std::vector<NewFile>& files) {
  for (auto& file : files) {
    file.fd.reset();
    ::unlinkat(folder, file.path.filename().c_str(), 0);
  }
  files.clear();
}

// One new file per suffix, all with the same first free number.
// Each created in folder_fd, the folder opened, readable by the user alone.
Result<std::vector<NewFile>> create_new_files(const fs::path& folder, int folder_fd, std::string_view stem,
                                              const std::vector<std::string_view>& suffixes) {
  // The first try has no number, the second gets "-2". With two suffixes, if the first name is
  // free but the second is taken, the file just made is removed and both are tried again under the
  // next number, so a pair of raw files shares one number.
  for (int number = 1;; ++number) {
    std::string numbered(stem);
    if (number > 1) numbered.append("-").append(std::to_string(number));
    std::vector<NewFile> files;
    for (std::string_view suffix : suffixes) {
      std::string name = numbered + std::string(suffix);
      fs::path path = folder / name;
      // O_EXCL makes the test for an existing name and the creation a single step, so another
      // program cannot slip a file in between.
      int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        int error = errno;
        remove_all(folder_fd, files);
        // Leaves only the suffix loop. remove_all has emptied files, so the size check below fails
        // and the next number is tried.
        if (error == EEXIST) break;
        return fail("cannot create " + path.string() + ": " + reason(error));
      }
      files.push_back({std::move(path), UniqueFd(fd), {}});
    }
    if (files.size() == suffixes.size()) return files;
  }
}

// write may take only part of the bytes, so the loop goes on from what is left. The view points
// into pending, which must not change until the loop ends.
Status<> flush(NewFile& file) {
  std::string_view rest = file.pending;
  while (!rest.empty()) {
    ssize_t count = ::write(file.fd.get(), rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail("cannot write " + file.path.string() + ": " + reason(errno));
    rest.remove_prefix(static_cast<std::size_t>(count));
  }
  file.pending.clear();
  return Unit{};
}

// A threshold rather than a limit: pending is flushed once it reaches 65536 bytes, and may exceed
// that by the last chunk added.
constexpr std::size_t block = 1 << 16;

}  // namespace

Result<CaptureFormat> parse_capture_format(std::string_view text) {
  if (text == "text") return CaptureFormat::text;
  if (text == "raw") return CaptureFormat::raw;
  if (text == "twin") return CaptureFormat::twin;
  return fail("unknown capture format '" + std::string(text) + "': use \"text\", \"raw\" or \"twin\"");
}

std::string capture_line(const TrafficChunk& chunk) {
  std::time_t seconds = static_cast<std::time_t>(chunk.time_us / 1'000'000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  std::array<char, 64> stamp{};
  std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &local);
  std::array<char, 16> micro{};
  // The zero padding keeps the fraction right: 5 microseconds past the second gives ".000005", not
  // ".5".
  std::snprintf(micro.data(), micro.size(), ".%06lld", static_cast<long long>(chunk.time_us % 1'000'000));

  std::string line(stamp.data(), length);
  line += micro.data();
  if (chunk.line) return line + ' ' + line_event_text(chunk.dir, *chunk.line);
  if (chunk.fault)
    return line + (chunk.dir == TrafficDirection::a_to_b ? " A>B" : " B>A") + " fault: " + fault_event_text(*chunk.fault);
  line += chunk.dir == TrafficDirection::a_to_b ? " A>B " : " B>A ";
  constexpr std::string_view digits = "0123456789abcdef";
  // The bytes are read as unsigned so that both halves index within the 16 digits: 0x6a gives
  // "6a", and 0xff gives 15 twice instead of a negative index.
  for (unsigned char byte : chunk.data) {
    line += digits[byte >> 4];
    line += digits[byte & 15];
    line += ' ';
  }
  line += '|';
  for (unsigned char byte : chunk.data) line += byte >= 0x20 && byte <= 0x7e ? static_cast<char>(byte) : '.';
  line += '|';
  if (chunk.sent) line += " (sent)";
  return line;
}

Result<std::vector<fs::path>> save_capture(const fs::path& folder, std::string_view stem,
                                           const std::vector<TrafficChunk>& chunks, CaptureFormat format) {
  auto folder_fd = open_capture_folder(folder);
  if (!folder_fd) return Failure{folder_fd.error()};

  std::vector<std::string_view> suffixes;
  if (format == CaptureFormat::text)
    suffixes = {".txt"};
  else if (format == CaptureFormat::twin)
    suffixes = {".twin"};
  else
    suffixes = {"-a_to_b.bin", "-b_to_a.bin"};
  auto files = create_new_files(folder, folder_fd->get(), stem, suffixes);
  if (!files) return Failure{files.error()};

  // Written before the loop, so a twin file gets its opening text even when there are no chunks.
  if (format == CaptureFormat::twin) (*files)[0].pending = recording_text({});
  for (const auto& chunk : chunks) {
    if (chunk.line && format == CaptureFormat::raw) continue;  // raw files hold the bytes alone
    NewFile& file = format != CaptureFormat::raw || chunk.dir == TrafficDirection::a_to_b ? (*files)[0] : (*files)[1];
    // Twin times count from the first chunk in the list, whatever its kind: chunks at 5000000 and
    // 5250000 become 0 and 250000. Entries with neither a line event nor bytes are skipped.
    if (format == CaptureFormat::text)
      file.pending += capture_line(chunk) + '\n';
    else if (format == CaptureFormat::twin && (chunk.line || !chunk.data.empty()))
      file.pending += recording_line({chunk.time_us - chunks.front().time_us, chunk.dir, chunk.data, chunk.line}) + '\n';
    else if (format == CaptureFormat::twin)
      continue;
    else
      file.pending += chunk.data;
    if (file.pending.size() < block) continue;
    if (auto written = flush(file); !written) {
      remove_all(folder_fd->get(), *files);
      return Failure{written.error()};
    }
  }
  std::vector<fs::path> paths;
  for (auto& file : *files) {
    auto written = flush(file);
    // close can report a write error that came late, so its result counts as part of saving.
    // release hands the descriptor over first, so that UniqueFd does not close it a second time.
    if (written && ::close(file.fd.release()) != 0) written = fail("cannot write " + file.path.string() + ": " + reason(errno));
    if (!written) {
      remove_all(folder_fd->get(), *files);
      return Failure{written.error()};
    }
    paths.push_back(file.path);
  }
  return paths;
}

}  // namespace movri
