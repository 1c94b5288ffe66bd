/*
 * Plays the socket's part against a ServerOutbox, with nothing really sent. Bytes are appended to
 * queue(), end_chunk marks the end of a chunk there, and took, or start_write followed by
 * write_done, reports what has left. The first test follows the counts and the chunk's state after
 * each step, the second the bytes themselves and their order.
 */
#include "core/remote/server_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movri {
namespace {

// Steps on one outbox, and what it says after each: how much is unsent,
// whether the chunk is still on its way, and whether it has crossed.
struct Step {
  enum Kind { command, chunk, took, start_write, write_done, clear, take_chunk } kind;
  std::string bytes;      // for command and chunk
  std::size_t count = 0;  // for took
  std::size_t unsent;
  // Waiting and crossed are never both true in the cases; both are false before a chunk is marked
  // and after take_chunk or clear.
  bool waiting;
  bool crossed;
};

TEST(ServerOutbox, AChunkCrossesOnceTheSocketTookTheLastOfItsBytes) {
  using S = Step;
  struct Case {
    std::string label;
    std::vector<Step> steps;
  };
  // The chunk's end is a position in the queue, not an empty queue: with cmd ahead of data it lies
  // at 7, so taking 3, 3 and 1 crosses it only at the last, while with answer behind data taking 4
  // of 10 is enough. In the slow write, start_write covers the 3 bytes left, cmd raises unsent to
  // 6, the took of 3 changes nothing, and write_done removes just the 3 it covered.
  const std::vector<Case> cases = {
      {"written at once",
       {{S::chunk, "data", 0, 4, true, false}, {S::took, "", 4, 0, false, true}, {S::take_chunk, "", 0, 0, false, false}}},
      {"what was queued before it goes first",
       {{S::command, "cmd", 0, 3, false, false},
        {S::chunk, "data", 0, 7, true, false},
        {S::took, "", 3, 4, true, false},
        {S::took, "", 3, 1, true, false},
        {S::took, "", 1, 0, false, true}}},
      {"what comes after it does not hold it up",
       {{S::chunk, "data", 0, 4, true, false},
        {S::command, "answer", 0, 10, true, false},
        {S::took, "", 4, 6, false, true}}},
      {"a write that takes its time: the bytes stay until it is done",
       {{S::chunk, "data", 0, 4, true, false},
        {S::took, "", 1, 3, true, false},
        {S::start_write, "", 0, 3, true, false},
        {S::command, "cmd", 0, 6, true, false},
        {S::took, "", 3, 6, true, false},  // nothing may be written beside the write under way
        {S::write_done, "", 0, 3, false, true},
        {S::took, "", 3, 0, false, true}}},
      {"a lost connection drops everything and the chunk",
       {{S::command, "cmd", 0, 3, false, false},
        {S::chunk, "data", 0, 7, true, false},
        {S::start_write, "", 0, 7, true, false},
        {S::clear, "", 0, 0, false, false}}},
      {"the socket taking more than is there takes what is there",
       {{S::chunk, "ab", 0, 2, true, false}, {S::took, "", 9, 0, false, true}}},
  };
  for (const auto& test : cases) {
    ServerOutbox outbox;
    int index = 0;
    for (const auto& step : test.steps) {
      switch (step.kind) {
        case S::command: outbox.queue() += step.bytes; break;
        case S::chunk:
          outbox.queue() += step.bytes;
          // Must follow the append, since the mark falls behind the bytes queued so far.
          outbox.end_chunk();
          break;
        case S::took: outbox.took(step.count); break;
        case S::start_write: outbox.start_write(); break;
        case S::write_done: outbox.write_done(); break;
        case S::clear: outbox.clear(); break;
        case S::take_chunk: outbox.take_chunk(); break;
      }
      // The step has already run here, so the label, counted from 0, names the one whose results
      // are checked.
      SCOPED_TRACE(test.label + ", step " + std::to_string(index++));
      EXPECT_EQ(outbox.unsent(), step.unsent);
      EXPECT_EQ(outbox.chunk_waiting(), step.waiting);
      EXPECT_EQ(outbox.chunk_crossed(), step.crossed);
    }
  }
}

TEST(ServerOutbox, WritesGiveTheBytesInTheOrderTheyCame) {
  ServerOutbox outbox;
  outbox.queue() += "one,";
  outbox.queue() += "two,";
  outbox.end_chunk();
  EXPECT_EQ(outbox.next(), "one,two,");
  // Two of the eight bytes leave the chunk unfinished, hence false; write_done below returns true
  // because its write held the remaining six.
  EXPECT_TRUE(outbox.took(2) == false);
  EXPECT_EQ(outbox.next(), "e,two,");
  EXPECT_EQ(outbox.start_write(), "e,two,");
  // Queued during the write, so it is not part of it and shows up in next() only after write_done.
  outbox.queue() += "three";
  EXPECT_EQ(outbox.next(), "");  // a write is under way
  EXPECT_TRUE(outbox.write_done());
  EXPECT_EQ(outbox.next(), "three");
}

}  // namespace
}  // namespace movri
