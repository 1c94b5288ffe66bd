// The bounded ring of captured chunks, and base64 as the chunks travel.

#include "base/base64.h"
#include "core/monitor/traffic_ring.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using Dir = TrafficDirection;

// Bytes that differ from one position to the next, so a misplaced copy shows.
std::string pattern(std::size_t size, int seed) {
  std::string data;
  // 251 is prime, so no value repeats within 251 positions, and another seed shifts the sequence:
  // seed 1 starts 13, 20, 27 and seed 2 starts 26, 33, 40.
  for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<char>((i * 7 + seed * 13) % 251));
  return data;
}

// No start and a bound of SIZE_MAX make read() return whatever the ring still holds, oldest first,
// ready to compare with a plain list.
std::vector<std::string> kept_data(const TrafficRing& ring) {
  std::vector<std::string> kept;
  for (auto& chunk : ring.read(std::nullopt, SIZE_MAX).chunks) kept.push_back(chunk.data);
  return kept;
}

TEST(TrafficRing, KeepsTheNewestWithinItsBound) {
  struct Case {
    std::string name;
    std::size_t capacity;
    std::vector<std::string> appended;
    std::vector<std::string> kept;
    std::uint64_t first_seq;
    std::uint64_t dropped;
  };
  auto p = pattern;
  std::vector<std::string> tiny(18, "z");  // more chunks than headers: 4096 / 256 = 16
  // Room is made by dropping whole chunks: 3000 + 2000 exceeds 4096 by only 904, yet all 3000
  // bytes of the first go. In the wrapping case the third chunk pushes out the first and the
  // fourth the second, 4000 bytes in all. Only a chunk that alone exceeds the ring is cut, losing
  // 5000 - 4096 = 904 bytes from its front.
  const std::vector<Case> cases = {
      {"fits", 4096, {"ab", "cd"}, {"ab", "cd"}, 0, 0},
      {"oldest bytes go first", 4096, {p(3000, 1), p(2000, 2)}, {p(2000, 2)}, 1, 3000},
      {"wraps around the end", 4096, {p(2000, 1), p(2000, 2), p(2000, 3), p(1000, 4)},
       {p(2000, 3), p(1000, 4)}, 2, 4000},
      {"a chunk larger than the ring keeps its newest bytes", 4096, {"ab", p(5000, 5)},
       {p(5000, 5).substr(904)}, 1, 2 + 904},
      {"the header count is bounded too", 4096, tiny, std::vector<std::string>(16, "z"), 2, 2},
  };
  for (const auto& c : cases) {
    TrafficRing ring(c.capacity, 0);
    for (std::size_t i = 0; i < c.appended.size(); ++i)
      ring.append(i % 2 ? Dir::b_to_a : Dir::a_to_b, static_cast<std::int64_t>(i), c.appended[i]);
    EXPECT_EQ(kept_data(ring), c.kept) << c.name;
    auto state = ring.state();
    EXPECT_EQ(state.first_seq, c.first_seq) << c.name;
    // Dropped chunks keep their numbers, so next_seq counts every append.
    EXPECT_EQ(state.next_seq, c.appended.size()) << c.name;
    EXPECT_EQ(state.dropped_bytes, c.dropped) << c.name;
    EXPECT_EQ(ring.read(std::nullopt, SIZE_MAX).bytes_before, c.dropped) << c.name << ": the oldest kept starts there";
    std::size_t appended_bytes = 0, kept_bytes = 0;
    for (auto& data : c.appended) appended_bytes += data.size();
    for (auto& data : c.kept) kept_bytes += data.size();
    // Each appended byte is either kept or counted as dropped; the oversized case gives 906 + 4096
    // = 5002.
    EXPECT_EQ(state.dropped_bytes + kept_bytes, appended_bytes) << c.name;
  }
}

TEST(TrafficRing, ReadsFromASequenceNumberWithinABound) {
  TrafficRing ring(4096, 100);  // numbering carries on from an earlier ring
  for (int i = 0; i < 5; ++i) ring.append(i % 2 ? Dir::b_to_a : Dir::a_to_b, 1000 + i, pattern(10, i));
  struct Case {
    std::optional<std::uint64_t> from;
    std::size_t max_bytes;
    std::vector<std::uint64_t> seqs;
    bool more;
  };
  // Chunks are 10 bytes and come whole: a bound of 25 stops after two, since a third would make
  // 30, while a bound of 30 takes exactly three.
  const std::vector<Case> cases = {
      {std::nullopt, 1 << 20, {100, 101, 102, 103, 104}, false},
      {102, 1 << 20, {102, 103, 104}, false},
      {0, 1 << 20, {100, 101, 102, 103, 104}, false},  // dropped or never kept: from the oldest kept
      {105, 1 << 20, {}, false},
      {900, 1 << 20, {}, false},
      {std::nullopt, 25, {100, 101}, true},
      {101, 30, {101, 102, 103}, true},
      {std::nullopt, 5, {100}, true},  // the first chunk comes even when larger than the bound
  };
  for (const auto& c : cases) {
    auto slice = ring.read(c.from, c.max_bytes);
    std::vector<std::uint64_t> seqs;
    for (const auto& chunk : slice.chunks) {
      seqs.push_back(chunk.seq);
      int i = static_cast<int>(chunk.seq - 100);
      EXPECT_EQ(chunk.data, pattern(10, i));
      EXPECT_EQ(chunk.time_us, 1000 + i);
      EXPECT_EQ(chunk.dir, i % 2 ? Dir::b_to_a : Dir::a_to_b);
    }
    // Without a start, the -1 converts to the unsigned type and prints as 18446744073709551615.
    EXPECT_EQ(seqs, c.seqs) << c.from.value_or(-1) << " " << c.max_bytes;
    EXPECT_EQ(slice.more, c.more) << c.from.value_or(-1) << " " << c.max_bytes;
    // The empty slices here come from starts past the last chunk, so all 5 chunks, 50 bytes, lie
    // before them.
    std::uint64_t chunks_before = seqs.empty() ? 5 : seqs.front() - 100;
    EXPECT_EQ(slice.bytes_before, chunks_before * 10) << c.from.value_or(-1) << " " << c.max_bytes;
    EXPECT_EQ(slice.state.first_seq, 100u);
    EXPECT_EQ(slice.state.next_seq, 105u);
  }
}

TEST(TrafficRing, ResizeKeepsTheNewestThatFit) {
  TrafficRing ring(16384, 0);
  for (int i = 0; i < 4; ++i) ring.append(Dir::a_to_b, i, pattern(3000, i));
  ring.append(Dir::b_to_a, 4, pattern(1500, 4));

  TrafficRing smaller = ring.resized(4096);
  EXPECT_EQ(kept_data(smaller), (std::vector<std::string>{pattern(1500, 4)}));
  // 3000 + 1500 bytes would not fit in 4096
  EXPECT_EQ(smaller.state().first_seq, 4u);
  EXPECT_EQ(smaller.state().next_seq, 5u);
  EXPECT_EQ(smaller.state().dropped_bytes, 12000u);
  EXPECT_EQ(smaller.state().capacity, 4096u);

  // The earlier resize left the source ring as it was, so growing it still finds all five chunks.
  TrafficRing larger = ring.resized(1 << 20);
  EXPECT_EQ(kept_data(larger), kept_data(ring));
  EXPECT_EQ(larger.read(std::nullopt, SIZE_MAX).chunks.back().dir, Dir::b_to_a);
  EXPECT_EQ(larger.state().dropped_bytes, 0u);

  smaller.append(Dir::a_to_b, 5, "next");
  EXPECT_EQ(smaller.state().next_seq, 6u);

  // Equal first and next numbers mean an empty ring; resizing must carry 42 over instead of
  // restarting at 0.
  TrafficRing empty = TrafficRing(4096, 42).resized(8192);
  EXPECT_EQ(empty.state().first_seq, 42u);
  EXPECT_EQ(empty.state().next_seq, 42u);
}

// Line events sit among the chunks in order, hold no bytes (so the byte
// counts and positions are the bytes' alone), and carry over a resize.
TEST(TrafficRing, KeepsLineEventsAmongTheChunks) {
  struct Entry {
    Dir dir;
    std::string data;
    std::optional<LineEvent> line;
    bool operator==(const Entry&) const = default;
  };
  const std::vector<Entry> entries = {
      {Dir::a_to_b, "one", std::nullopt},
      {Dir::a_to_b, "", LineEvent{LineEventKind::dtr, true}},
      {Dir::a_to_b, "", LineEvent{LineEventKind::break_sent, true}},
      {Dir::b_to_a, "", LineEvent{LineEventKind::ri, false}},
      {Dir::b_to_a, "", LineEvent{LineEventKind::break_held, true}},
      {Dir::a_to_b, "two", std::nullopt},
      {Dir::b_to_a, "", LineEvent{LineEventKind::rts, false}},
  };
  TrafficRing ring(4096, 0);
  for (const Entry& entry : entries) {
    if (entry.line)
      ring.append_line(entry.dir, 5, *entry.line);
    else
      ring.append(entry.dir, 5, entry.data);
  }
  auto kept = [](const TrafficRing& from) {
    std::vector<Entry> read;
    for (auto& chunk : from.read(std::nullopt, SIZE_MAX).chunks) read.push_back({chunk.dir, chunk.data, chunk.line});
    return read;
  };
  EXPECT_EQ(kept(ring), entries);
  EXPECT_EQ(ring.read(5, SIZE_MAX).bytes_before, 3u);
  EXPECT_EQ(ring.read(6, SIZE_MAX).bytes_before, 6u);
  EXPECT_EQ(ring.read(std::nullopt, 3).chunks.size(), 5u);  // the events take none of the bound
  EXPECT_EQ(kept(ring.resized(8192)), entries);
}

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
  // The lengths cover two, one and no padding characters. The last entry passes its length because
  // the leading zero byte would otherwise end the string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
  std::string all = pattern(1000, 3);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  // In order: a group cut short, one character that cannot make a byte, data after padding, a
  // character outside the alphabet, and padding before the last group.
  for (std::string_view bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "Zg==Zg=="}) EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace movri
