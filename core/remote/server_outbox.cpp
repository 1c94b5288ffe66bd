/*
 * Follows the relay's chunk by counting down the bytes up to its end, whichever kind of write
 * takes them.
 */
#include "core/remote/server_outbox.h"

#include <algorithm>
#include <utility>

namespace movri {

bool ServerOutbox::sent(std::size_t count) {
  if (chunk_left_ == 0) return false;
  // With 10 command bytes ahead of a 30-byte chunk, the count starts at 40; a write of 25 leaves
  // 15.
  chunk_left_ -= std::min(chunk_left_, count);
  return chunk_left_ == 0;
}

bool ServerOutbox::took(std::size_t count) {
  count = std::min(count, next().size());
  pending_.erase(0, count);
  return sent(count);
}

const std::string& ServerOutbox::start_write() {
  // in_flight_ is empty here, so the swap leaves pending_ free to grow during the write.
  if (!writing()) std::swap(pending_, in_flight_);
  return in_flight_;
}

bool ServerOutbox::write_done() {
  std::size_t count = in_flight_.size();
  in_flight_.clear();
  return sent(count);
}

void ServerOutbox::clear() {
  pending_.clear();
  in_flight_.clear();
  chunk_ = false;
  chunk_left_ = 0;
}

}  // namespace movri
