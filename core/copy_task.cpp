#include "core/copy_task.h"

#include <cerrno>
#include <unistd.h>

namespace movri {

namespace {

// Chunks a task may move in a row before the other pairs of its thread get a
// turn: a source that never runs dry must not starve them.
constexpr int chunks_per_turn = 16;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

CopyTask::CopyTask(int source, int destination, std::shared_ptr<ByteCounter> counter)
    : source_(source), destination_(destination), counter_(std::move(counter)) {}

CopyWait CopyTask::step() {
  for (int chunks = 0; chunks < chunks_per_turn; ++chunks) {
    if (written_ == chunk_length_) {
      ssize_t got = ::read(source_, buffer_.data(), buffer_.size());
      if (got > 0) {
        chunk_length_ = static_cast<std::size_t>(got);
        written_ = 0;
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0 && would_block(errno)) {
        return CopyWait::data;
      } else if (got == 0 || errno == EIO) {
        // The source side is closed or hung up for the moment; nothing
        // announces its return, so it is polled.
        return CopyWait::retry;
      } else {
        return CopyWait::ended;
      }
    }
    while (written_ < chunk_length_) {
      ssize_t put = ::write(destination_, buffer_.data() + written_, chunk_length_ - written_);
      if (put > 0) {
        written_ += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put == 0 || would_block(errno)) {
        return CopyWait::room;
      } else if (errno == EIO) {
        written_ = chunk_length_;  // the destination refuses this chunk: give it up, count it
      } else {
        chunk_length_ = written_ = 0;  // not delivered, not counted
        return CopyWait::ended;
      }
    }
    // The only writer of this counter; readers need no ordering with the data.
    counter_->fetch_add(chunk_length_, std::memory_order_relaxed);
  }
  return CopyWait::turn;
}

}  // namespace movri
