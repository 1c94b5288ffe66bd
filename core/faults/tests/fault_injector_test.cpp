// The seeded injector without I/O: the same seed and bytes give the same
// faults, however the bytes are cut into chunks; each fault does to a known
// input what it says; the bits it draws are fixed on every machine.

#include "core/faults/fault_injector.h"

#include <gtest/gtest.h>

#include <bitset>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace movri {
namespace {

// Steps of 7 modulo 256 give 3, 10, 17 and so on, and visit all 256 values before repeating, so
// neighbouring bytes differ and a lost or moved byte shows.
std::string counting_bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  return bytes;
}

// Runs the bytes through a fresh injector in chunks of chunk_size; returns what came out.
std::string through(const FaultPlan& plan, const std::string& input, std::size_t chunk_size,
                    std::vector<ChunkFaults>* faults = nullptr) {
  // A fresh injector starts every stream of draws from the seed again, which makes two calls
  // comparable.
  FaultInjector injector(plan);
  std::string output;
  for (std::size_t at = 0; at < input.size(); at += chunk_size) {
    std::string buffer = input.substr(at, chunk_size);
    std::size_t length = buffer.size();
    // The chunk's real length is kept aside before the buffer grows, since the injector needs
    // both: the bytes to work on and the free room behind them for noise.
    buffer.resize(length + injector.room_wanted());
    ChunkFaults made = injector.apply(buffer, length);
    // Past made.length the buffer holds leftovers, so they are cut off here.
    output.append(buffer, 0, made.length);
    if (faults) faults->push_back(made);
  }
  return output;
}

FaultPlan drops(std::uint64_t seed, double p) {
  FaultPlan plan;
  plan.seed = seed;
  plan.drop = p;
  return plan;
}

TEST(FaultInjectorTest, SameSeedSameFaultsOtherSeedOthers) {
  const std::string input = counting_bytes(20000);
  FaultPlan plan = drops(7, 0.01);
  plan.flip = 0.01;
  std::string first = through(plan, input, 512);
  EXPECT_EQ(first, through(plan, input, 512));
  // Of 20000 bytes about 200 should be lost. Without this check the equality above would also hold
  // for an injector that did nothing.
  EXPECT_NE(first.size(), input.size());
  plan.seed = 8;
  EXPECT_NE(first, through(plan, input, 512));
}

// The byte faults draw per byte of the stream, not per chunk.
TEST(FaultInjectorTest, ByteFaultsDoNotDependOnTheChunks) {
  const std::string input = counting_bytes(10000);
  FaultPlan plan = drops(7, 0.05);
  plan.flip = 0.05;
  std::string whole = through(plan, input, input.size());
  // The sizes do not all divide 10000: 3 leaves a last chunk of one byte, and 4095 gives 4095,
  // 4095 and 1810. State that was reset or advanced at a chunk's edge would change the output.
  for (std::size_t chunk : {1u, 3u, 100u, 4095u}) EXPECT_EQ(whole, through(plan, input, chunk)) << chunk;
}

// Fixed for good: a seed gives these losses on any machine and library.
TEST(FaultInjectorTest, SeedSevenDropsTheseBytes) {
  FaultInjector injector(drops(7, 0.01));
  std::string input(1000, 'x');
  // The values count up and wrap at 256, so equal bytes are 256 places apart and a short gap can
  // be told from its neighbours.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i);
  std::string buffer = input;
  ChunkFaults made = injector.apply(buffer, buffer.size());
  std::vector<std::size_t> lost;
  std::size_t kept = 0;
  // Walks the input with one index and the output with another that moves on a match. If 9 is lost
  // from 8, 9, 10, the output index already points at 10 when the input is at 9, so 9 is noted as
  // lost and 10 matches next.
  for (std::size_t i = 0; i < input.size(); ++i)
    if (kept < made.length && buffer[kept] == input[i]) ++kept; else lost.push_back(i);
  // These offsets come from the generator's arithmetic, the drop stream's seeding and the
  // threshold together; a change to any of them makes saved seeds replay other faults. Nine losses
  // fit the ten expected of 1000 bytes.
  EXPECT_EQ(lost, (std::vector<std::size_t>{9, 55, 227, 230, 249, 361, 569, 697, 844}));
  EXPECT_EQ(made.dropped, lost.size());
}

// The check is a plain function pointer, so the lambdas given for it cannot capture; all they need
// comes in as arguments. The name becomes part of the test's name.
struct FaultCase {
  const char* name;
  FaultPlan plan;
  // Checks one 64-byte chunk's output against its input.
  void (*check)(const std::string& input, const std::string& output, const ChunkFaults& made);
};

class EachFault : public ::testing::TestWithParam<FaultCase> {};

// The plans use probabilities of 0 or 1, or a delay with bounds, so the checks must hold for any
// seed; three are tried.
TEST_P(EachFault, DoesWhatItSays) {
  const std::string input = counting_bytes(64);
  for (std::uint64_t seed : {1u, 7u, 99u}) {
    FaultPlan plan = GetParam().plan;
    plan.seed = seed;
    FaultInjector injector(plan);
    std::string buffer = input;
    buffer.resize(input.size() + injector.room_wanted());
    ChunkFaults made = injector.apply(buffer, input.size());
    // Cut to the length the injector reports, so that the check sees what would be sent on and not
    // the spare room.
    buffer.resize(made.length);
    GetParam().check(input, buffer, made);
  }
}

// Starts from the defaults, so a case has on only the fault its lambda sets.
FaultPlan with(void (*set)(FaultPlan&)) {
  FaultPlan plan;
  set(plan);
  return plan;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EachFault,
    ::testing::Values(
        FaultCase{"none", {},
                  [](const std::string& in, const std::string& out, const ChunkFaults& made) {
                    EXPECT_EQ(out, in);
                    EXPECT_EQ(made.hold().count(), 0);
                    EXPECT_EQ(made.dropped + made.flipped + made.noise, 0u);
                  }},
        FaultCase{"drop_all", with([](FaultPlan& p) { p.drop = 1; }),
                  [](const std::string&, const std::string& out, const ChunkFaults& made) {
                    EXPECT_EQ(out, "");
                    EXPECT_EQ(made.dropped, 64u);
                  }},
        FaultCase{"flip_all", with([](FaultPlan& p) { p.flip = 1; }),
                  [](const std::string& in, const std::string& out, const ChunkFaults& made) {
                    ASSERT_EQ(out.size(), in.size());
                    // The exclusive or of the two bytes leaves the turned bits. A count of exactly
                    // 1 rules out both an untouched byte and one turned in several places.
                    for (std::size_t i = 0; i < in.size(); ++i)
                      EXPECT_EQ(std::bitset<8>(static_cast<unsigned char>(in[i] ^ out[i])).count(), 1u) << i;
                    EXPECT_EQ(made.flipped, 64u);
                  }},
        FaultCase{"noise", with([](FaultPlan& p) { p.noise = 1; p.noise_bytes = 5; }),
                  [](const std::string& in, const std::string& out, const ChunkFaults& made) {
                    ASSERT_EQ(out.size(), in.size() + 5);
                    EXPECT_EQ(made.noise, 5u);
                    bool found = false;  // the input is the output less 5 bytes in a row
                    // Tries the burst at every place from before the first byte (0) to after the
                    // last (64), both of which are allowed, by cutting 5 bytes out there and
                    // comparing the rest with the input.
                    for (std::size_t at = 0; at <= in.size(); ++at)
                      found = found || out.substr(0, at) + out.substr(at + 5) == in;
                    EXPECT_TRUE(found) << "the chunk's own bytes were changed";
                  }},
        FaultCase{"stall", with([](FaultPlan& p) { p.stall = 1; p.stall_ms = 200; }),
                  [](const std::string& in, const std::string& out, const ChunkFaults& made) {
                    EXPECT_EQ(out, in);
                    EXPECT_EQ(made.stall.count(), 200);
                    // With no delay in the plan the hold is the stall alone, 0 + 200.
                    EXPECT_EQ(made.hold().count(), 200);
                  }},
        FaultCase{"hangup", with([](FaultPlan& p) { p.hangup = 1; p.hangup_ms = 300; }),
                  [](const std::string& in, const std::string& out, const ChunkFaults& made) {
                    EXPECT_EQ(out, in);  // the filter loses the chunk with the line
                    ASSERT_TRUE(made.hangup);
                    EXPECT_EQ(made.hangup->count(), 300);
                    // The time the line is down is reported apart and is not part of the hold.
                    EXPECT_EQ(made.hold().count(), 0);
                  }},
        FaultCase{"delay", with([](FaultPlan& p) { p.delay_ms = 50; p.jitter_ms = 5; }),
                  [](const std::string& in, const std::string& out, const ChunkFaults& made) {
                    EXPECT_EQ(out, in);
                    EXPECT_GE(made.delay.count(), 45);
                    EXPECT_LE(made.delay.count(), 55);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream offsets of the bytes struck by receive errors, cut into chunks of chunk_size.
std::vector<std::pair<std::uint64_t, StruckByte::Error>> struck(const FaultPlan& plan, const std::string& input,
                                                                std::size_t chunk_size, ReceiveErrors possible) {
  // Feeds the chunks as through() does, but keeps the receive errors and not the output.
  FaultInjector injector(plan);
  std::vector<std::pair<std::uint64_t, StruckByte::Error>> found;
  for (std::size_t at = 0; at < input.size(); at += chunk_size) {
    std::string buffer = input.substr(at, chunk_size);
    std::size_t length = buffer.size();
    buffer.resize(length + injector.room_wanted());
    ChunkFaults made = injector.apply(buffer, length, possible);
    for (const StruckByte& each : made.struck) {
      // Where it is in the chunk as it leaves is where the byte of that offset went.
      EXPECT_LT(each.at, made.length);
      // The stream offset is kept because it means the same however the input is cut; the place in
      // the chunk would not.
      found.emplace_back(each.byte, each.error);
    }
  }
  return found;
}

TEST(FaultInjectorTest, ReceiveErrorsStrikeTheSameBytesHoweverTheStreamIsCut) {
  const std::string input = counting_bytes(20000);
  FaultPlan plan;
  plan.seed = 7;
  plan.parity = 0.01;
  plan.framing = 0.005;
  auto whole = struck(plan, input, input.size(), {true, true});
  // About 200 parity and 100 framing errors are expected, so more than 100 shows that there is
  // enough to compare.
  ASSERT_GT(whole.size(), 100u);
  for (std::size_t chunk : {1u, 7u, 4095u}) EXPECT_EQ(whole, struck(plan, input, chunk, {true, true})) << chunk;
  plan.seed = 8;
  EXPECT_NE(whole, struck(plan, input, 512, {true, true}));
}

// No parity error without parity, and switching one kind off or turning
// other faults on moves none of the other kind's bytes.
TEST(FaultInjectorTest, ReceiveErrorsStrikeOnlyWhereTheyCan) {
  const std::string input = counting_bytes(5000);
  FaultPlan plan;
  plan.seed = 7;
  plan.parity = 0.02;
  plan.framing = 0.02;
  auto both = struck(plan, input, 300, {true, true});
  // The same plan and seed, but the receiver has no parity. The framing draws must come out as
  // before.
  auto framing_only = struck(plan, input, 300, {false, true});
  EXPECT_TRUE(struck(plan, input, 300, {false, false}).empty());
  decltype(both) framing_of_both;
  for (const auto& each : framing_only) EXPECT_EQ(each.second, StruckByte::Error::framing);
  // Where a byte has both, the parity error is reported.
  std::set<std::uint64_t> parity_bytes;
  for (const auto& each : both) if (each.second == StruckByte::Error::parity) parity_bytes.insert(each.first);
  // A byte struck by both kinds appears as parity in one run and as framing in the other. If byte
  // 40 is such a byte, it is left out here, and the remaining framing errors must match those of
  // the run with both kinds.
  for (const auto& each : framing_only)
    if (!parity_bytes.count(each.first)) framing_of_both.push_back(each);
  decltype(both) framing_in_both;
  for (const auto& each : both) if (each.second == StruckByte::Error::framing) framing_in_both.push_back(each);
  EXPECT_EQ(framing_in_both, framing_of_both);
  // Flips change values and noise moves bytes within the chunk as it leaves, yet the stream
  // offsets and the errors must stay as they were.
  FaultPlan noisy = plan;
  noisy.flip = 0.1;
  noisy.noise = 0.5;
  EXPECT_EQ(struck(noisy, input, 300, {true, true}), both);
}

TEST(FaultInjectorTest, JitterVariesTheDelayWithinItsBounds) {
  FaultPlan plan;
  plan.seed = 3;
  plan.delay_ms = 50;
  plan.jitter_ms = 5;
  std::vector<ChunkFaults> made;
  // One byte per chunk gives 200 chunks and so 200 jitter draws, enough to meet all 11 delays from
  // 45 to 55.
  through(plan, counting_bytes(200), 1, &made);
  std::set<long> seen;
  for (const auto& chunk : made) seen.insert(chunk.delay.count());
  // The set is sorted, so its ends are the smallest and largest delay; both bounds can be reached.
  EXPECT_EQ(*seen.begin(), 45);
  EXPECT_EQ(*seen.rbegin(), 55);
  EXPECT_EQ(seen.size(), 11u);
}

// Which chunks hang the line up depends on the seed alone, and switching
// the hang-up on moves no other fault.
TEST(FaultInjectorTest, HangupsStrikeTheSameChunksForASeed) {
  auto hung_chunks = [](const FaultPlan& plan) {
    std::vector<ChunkFaults> made;
    // 300 bytes in threes make 100 chunks, and the result lists the indices of those that hang up.
    through(plan, counting_bytes(300), 3, &made);
    std::vector<std::size_t> hung;
    for (std::size_t i = 0; i < made.size(); ++i)
      if (made[i].hangup) hung.push_back(i);
    return hung;
  };
  FaultPlan plan = drops(7, 0.05);
  plan.hangup = 0.1;
  std::vector<std::size_t> first = hung_chunks(plan);
  EXPECT_EQ(first, hung_chunks(plan));
  // About 10 of the 100 chunks should hang up at 0.1; the bounds are wide and catch a fault that
  // strikes hardly ever or nearly always.
  EXPECT_GT(first.size(), 2u);
  EXPECT_LT(first.size(), 30u);
  FaultPlan other = plan;
  other.seed = 8;
  EXPECT_NE(first, hung_chunks(other));
  FaultPlan no_drops = plan;
  no_drops.drop = 0;
  EXPECT_EQ(first, hung_chunks(no_drops));
  FaultPlan no_hangups = plan;
  no_hangups.hangup = 0;
  EXPECT_TRUE(hung_chunks(no_hangups).empty());
  // The injector leaves a hung-up chunk's bytes in the buffer, so the two outputs can be compared
  // whole: the drops must fall on the same bytes with hang-ups on or off.
  EXPECT_EQ(through(plan, counting_bytes(300), 3), through(no_hangups, counting_bytes(300), 3));
}

TEST(FaultPlanTest, RefusesWhatCannotBe) {
  struct Case {
    const char* args;
    const char* error;
  };
  // Covers values past either end of a range, a wrong type and the zero that noise_bytes alone
  // refuses. The whole text is compared, as it is what tells the user the range.
  for (const Case& each : {
           Case{R"({"drop":1.5})", "drop must be a probability from 0 to 1"},
           Case{R"({"flip":"x"})", "flip must be a probability from 0 to 1"},
           Case{R"({"delay_ms":-1})", "delay_ms must be a whole number of milliseconds from 0 to 60000"},
           Case{R"({"stall_ms":60001})", "stall_ms must be a whole number of milliseconds from 0 to 60000"},
           Case{R"({"noise_bytes":0})", "noise_bytes must be a whole number of bytes from 1 to 256"},
           Case{R"({"hangup":-0.5})", "hangup must be a probability from 0 to 1"},
           Case{R"({"hangup_ms":60001})", "hangup_ms must be a whole number of milliseconds from 0 to 60000"},
           Case{R"({"parity":-0.1})", "parity must be a probability from 0 to 1"},
           Case{R"({"framing":2})", "framing must be a probability from 0 to 1"},
           Case{R"({"seed":-3})", "seed must be a whole number from 0 to 18446744073709551615"},
       }) {
    auto plan = fault_plan_from_json(Json::parse(each.args));
    ASSERT_FALSE(plan) << each.args;
    EXPECT_EQ(plan.error(), each.error);
  }
  // Members left out must come back with their defaults. Comparing the dumped text also fixes the
  // order of the members and that probabilities are written as 0.0, not 0.
  auto plan = fault_plan_from_json(Json::parse(R"({"seed":7,"drop":0.01,"delay_ms":50,"jitter_ms":5})"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(to_json(*plan).dump(),
            R"({"seed":7,"delay_ms":50,"jitter_ms":5,"drop":0.01,"flip":0.0,"noise":0.0,"noise_bytes":8,"stall":0.0,"stall_ms":0,"hangup":0.0,"hangup_ms":0,"parity":0.0,"framing":0.0})");
}

}  // namespace
}  // namespace movri
