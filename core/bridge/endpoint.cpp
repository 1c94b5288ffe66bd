#include "core/bridge/endpoint.h"

#include <cerrno>
#include <unistd.h>

namespace movri {

// Each call is tried again when a signal broke in.
IoOutcome FdEndpoint::read(std::span<char> into) {
  ssize_t got;
  do got = ::read(fd_, into.data(), into.size());
  while (got < 0 && errno == EINTR);
  return {got, got < 0 ? errno : 0};
}

IoOutcome FdEndpoint::write(std::span<const char> bytes) {
  ssize_t count;
  do count = ::write(fd_, bytes.data(), bytes.size());
  while (count < 0 && errno == EINTR);
  return {count, count < 0 ? errno : 0};
}

}  // namespace movri
