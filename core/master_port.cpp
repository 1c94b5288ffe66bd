/*
 * Splits one master descriptor into a reading end registered with the reactor and a plain
 * duplicate for writing.
 */
#include "core/master_port.h"

#include <cerrno>
#include <fcntl.h>

namespace movri {

namespace {

Result<asio::posix::stream_descriptor, VspError> adopt(asio::io_context& io, UniqueFd fd) {
  asio::posix::stream_descriptor descriptor(io);
  asio::error_code error;
  descriptor.assign(fd.get(), error);
  if (error) return Failure{io_error(error)};
  // The Asio descriptor closes the number from here on; keeping it in fd too would close it twice.
  fd.release();
  return descriptor;
}

}  // namespace

Result<MasterPort, VspError> register_master(asio::io_context& io, UniqueFd master) {
  UniqueFd copy(::fcntl(master.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return Failure{io_error(errno)};
  auto read_end = adopt(io, std::move(master));
  if (!read_end) return Failure{std::move(read_end).error()};
  return MasterPort{std::move(read_end).value(), std::move(copy)};
}

}  // namespace movri
