#pragma once
// One end of a direction of a bridge: what its copy task reads chunks from
// or writes them to. The task asks for one non-blocking call at a time and
// reads the outcome as a system call's: a byte count (0 for a read at end of
// file), or -1 and the errno value (EAGAIN: nothing to read, or no room, now;
// ENOTCONN from a write: the destination is not connected and has dropped
// the chunk, which then counts as neither delivered nor monitored).
//
// A pseudo-terminal's master is an FdEndpoint. A layer that changes the bytes
// on their way in or out of a connection (a protocol's escaping and its
// decoding) is an endpoint that holds the one below and calls it, so the
// copy task sees data only; what changes the data itself is a ChunkFilter.

#include <sys/types.h>

#include <cstddef>
#include <span>

namespace movri {

struct IoOutcome {
  ssize_t count = 0;
  int error = 0;  // when count is -1
};

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual IoOutcome read(std::span<char> into) = 0;
  virtual IoOutcome write(std::span<const char> bytes) = 0;
  // Whether its bytes are its descriptor's as they are, so the reactor may
  // read them itself; a layer's are not, and are read through read() once
  // the descriptor is readable.
  virtual bool plain() const { return false; }
  // A layer is written through write() too: when it has no room it says so
  // to its direction (RelayDirection::room_ready), not through its descriptor.
};

// A non-blocking descriptor, read and written as it is; the caller keeps it open.
class FdEndpoint final : public Endpoint {
 public:
  explicit FdEndpoint(int fd) : fd_(fd) {}
  IoOutcome read(std::span<char> into) override;
  IoOutcome write(std::span<const char> bytes) override;
  bool plain() const override { return true; }
  int fd() const { return fd_; }
  // Another descriptor in its place (a side's new terminal).
  void set_fd(int fd) { fd_ = fd; }

 private:
  int fd_;
};

}  // namespace movri
