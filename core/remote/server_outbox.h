#pragma once
// What waits to be written to a remote pair's server, in order, and when the
// relay's chunk among it has crossed. The connection queues its telnet
// commands and answers as they come, and the relay's direction toward the
// server one chunk of data at a time (encoded); the chunk counts as delivered
// once the socket has taken the last of its bytes, whatever was queued before
// it or comes after. No I/O: the connection writes what next() or
// start_write() give and says what the socket took.

#include <cstddef>
#include <string>
#include <string_view>

namespace movri {

class ServerOutbox {
 public:
  // Where commands and answers are appended.
  std::string& queue() { return pending_; }
  // What was appended to queue() since the last call is the relay's chunk.
  void end_chunk() {
    chunk_ = true;
    chunk_left_ = unsent();
  }
  // A chunk was queued and has not crossed yet.
  bool chunk_waiting() const { return chunk_ && chunk_left_ > 0; }
  // The chunk has crossed, or was dropped: the next one may come.
  bool chunk_crossed() const { return chunk_ && chunk_left_ == 0; }
  void take_chunk() { chunk_ = false; }

  std::size_t unsent() const { return pending_.size() + in_flight_.size(); }
  bool writing() const { return !in_flight_.empty(); }

  // What may be written at once, while no write is under way, and how much
  // of it the socket took; true when that brought the chunk across.
  std::string_view next() const { return writing() ? std::string_view() : std::string_view(pending_); }
  bool took(std::size_t count);

  // The rest goes in one write that takes its time; its bytes stay put
  // until write_done(), which is true when it brought the chunk across.
  const std::string& start_write();
  bool write_done();

  // The connection is gone: nothing waits, and the chunk is the relay's again.
  void clear();

 private:
  bool sent(std::size_t count);

  std::string pending_;    // not yet handed to a write
  std::string in_flight_;  // in the write under way
  bool chunk_ = false;
  std::size_t chunk_left_ = 0;  // bytes to be written before the chunk has crossed
};

}  // namespace movri
