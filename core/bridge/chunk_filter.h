#pragma once
// The one place where a direction of a bridge may change what it carries:
// each chunk read from the source goes through the direction's filter, if it
// has one, before any of it is written, counted or monitored. A direction
// without a filter pays one test of a null pointer per chunk.
//
// A filter works in place and may only keep or shorten the chunk: the bits a
// sender's frame carries (DataBitsFilter), and what is to come the same way
// (a seeded fault that drops or flips bytes, a rule that rewrites them).
// Bytes sent by hand (CopyTask::send) are not filtered: they are what the
// user asked to cross. A filter runs on its bridge's thread, one chunk at a
// time, so it needs no lock for its own state; to stack several, a filter
// holds the next and calls it.

#include <cstddef>
#include <span>

namespace movri {

class ChunkFilter {
 public:
  virtual ~ChunkFilter() = default;
  // Rewrites chunk in place; returns how many of its first bytes go on (at
  // most chunk.size(); none drops the chunk, and the direction reads on).
  virtual std::size_t pass(std::span<char> chunk) = 0;
};

}  // namespace movri
