#pragma once
// What the hang-up tests look at: where a link leads now, whether a
// descriptor was hung up, and a stream of bytes whose values tell their places.

#include <poll.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace movri::testing {

inline std::string target_of(const std::filesystem::path& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

inline bool hung_up(int fd) {
  pollfd side{fd, POLLIN, 0};
  return ::poll(&side, 1, 0) == 1 && (side.revents & POLLHUP);
}

inline std::string stream_of(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  return bytes;
}

}  // namespace movri::testing
