#pragma once
// The one place where a direction of a bridge may change what it carries:
// each chunk read from the source goes through the direction's filter, if it
// has one, before any of it is written, counted or monitored. A direction
// without a filter pays one test of a null pointer per chunk.
//
// A filter works in place and keeps or shortens the chunk: the bits a
// sender's frame carries (DataBitsFilter), a seeded fault that drops or
// flips bytes, a rule that rewrites them. A filter that adds bytes asks for
// room: the direction then reads that much less, and hands it the chunk with
// the room behind it. A filter may also hold the chunk back for a while: the
// direction writes it, and reads on, once that time is over, waiting on its
// bridge thread's reactor rather than blocking it.
// Bytes sent by hand (CopyTask::send) are not filtered: they are what the
// user asked to cross. A filter runs on its bridge's thread, one chunk at a
// time, so it needs no lock for its own state; to stack several, a filter
// holds the next and calls it.

#include <chrono>
#include <cstddef>
#include <span>

namespace movri {

class ChunkFilter {
 public:
  virtual ~ChunkFilter() = default;
  // Rewrites chunk in place; returns how many of its first bytes go on (at
  // most chunk.size(); none drops the chunk, and the direction reads on).
  virtual std::size_t pass(std::span<char> chunk) = 0;

  // Free bytes the filter may fill behind each chunk; the same for its life.
  virtual std::size_t room() const { return 0; }
  // The chunk is buffer's first length bytes, room() or more free bytes after
  // them; returns how many of buffer's first bytes go on.
  virtual std::size_t pass(std::span<char> buffer, std::size_t length) { return pass(buffer.first(length)); }
  // How long the chunk just passed waits before it is written; zero: not at all.
  virtual std::chrono::milliseconds hold() const { return std::chrono::milliseconds{0}; }

  // A filter may cut a chunk into pieces that go out one after the other
  // (the receiver must see some of them under other settings): pass() lets
  // the first through and keeps the rest. While it has some, the direction
  // takes the next piece into its buffer instead of reading (none yet: it
  // steps again after hold()), and writes it as a chunk of its own.
  virtual bool pending() const { return false; }
  virtual std::size_t next_piece(std::span<char> /*buffer*/) { return 0; }
};

}  // namespace movri
