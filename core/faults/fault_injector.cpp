/*
 * Draws seeded faults for one stream of bytes, chunk by chunk, and changes the chunk in place
 * where a fault alters bytes. The constructor turns the plan's rates into thresholds and gives
 * each kind of fault its own random stream, so draws for one kind never shift those of another.
 * apply() first goes through the bytes (flips, drops, receive errors), then draws noise, stall,
 * delay and hang-up once for the chunk. Timing faults and hang-ups are only reported, for the
 * caller to carry out. The streams and the byte count carry over between calls, so the same faults
 * come again only for the same chunks in the same order.
 */
#include "core/faults/fault_injector.h"

#include <algorithm>
#include <cstring>

namespace movri {

namespace {

// Each fault's stream starts from the seed mixed with its own constant.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t kind) {
  // The kind numbers are part of what a seed means: renumbering one changes the faults an existing
  // seed gives.
  return SeededBits(seed ^ (kind * 0xd6e8feb86659fd93ULL)).next();
}

}  // namespace

// A rate of 1 or more also sets an always flag. A fault is off only when its threshold is zero and
// its flag is false, and then its stream is not drawn from.
FaultInjector::FaultInjector(const FaultPlan& plan)
    : plan_(plan),
      drops_(stream_seed(plan.seed, 1)),
      flips_(stream_seed(plan.seed, 2)),
      noise_(stream_seed(plan.seed, 3)),
      stalls_(stream_seed(plan.seed, 4)),
      jitter_(stream_seed(plan.seed, 5)),
      hangups_(stream_seed(plan.seed, 6)),
      parities_(stream_seed(plan.seed, 7)),
      framings_(stream_seed(plan.seed, 8)),
      drop_threshold_(threshold_of(plan.drop)),
      flip_threshold_(threshold_of(plan.flip)),
      noise_threshold_(threshold_of(plan.noise)),
      stall_threshold_(threshold_of(plan.stall)),
      hangup_threshold_(threshold_of(plan.hangup)),
      parity_threshold_(threshold_of(plan.parity)),
      framing_threshold_(threshold_of(plan.framing)),
      drop_always_(plan.drop >= 1),
      flip_always_(plan.flip >= 1),
      noise_always_(plan.noise >= 1),
      stall_always_(plan.stall >= 1),
      hangup_always_(plan.hangup >= 1),
      parity_always_(plan.parity >= 1),
      framing_always_(plan.framing >= 1) {}

// length must not exceed buffer.size(); the space beyond it is the room for noise.
ChunkFaults FaultInjector::apply(std::span<char> buffer, std::size_t length, ReceiveErrors possible) {
  ChunkFaults faults;
  // Offsets count bytes as they came in: after a chunk of 10 the next starts at 10, even if 3 were
  // dropped.
  faults.first_byte = bytes_seen_;
  bytes_seen_ += length;
  bool parity = parity_threshold_ || parity_always_;
  bool framing = framing_threshold_ || framing_always_;
  bool byte_faults = drop_threshold_ || drop_always_ || flip_threshold_ || flip_always_ || parity || framing;
  std::size_t kept = byte_faults ? 0 : length;
  for (std::size_t index = 0; byte_faults && index < length; ++index) {
    char byte = buffer[index];
    // Every byte draws from both streams, whatever the others decide.
    bool flip = (flip_threshold_ || flip_always_) && flips_.chance(flip_threshold_, flip_always_);
    if (flip) {
      // Inverts a single bit: 'A' (0x41) with bit 1 drawn becomes 'C' (0x43). A byte that is then
      // dropped counts as both flipped and dropped.
      byte = static_cast<char>(byte ^ (1u << flips_.below(8)));
      ++faults.flipped;
    }
    bool dropped = (drop_threshold_ || drop_always_) && drops_.chance(drop_threshold_, drop_always_);
    // A UART that sees both reports the parity error.
    bool parity_error = parity && parities_.chance(parity_threshold_, parity_always_) && possible.parity;
    // possible is tested after the draw, so the stream advances the same whether or not the
    // receiver can meet the error.
    bool framing_error = framing && framings_.chance(framing_threshold_, framing_always_) && possible.framing;
    if (dropped) {
      ++faults.dropped;
      continue;
    }
    // Records the place in the shortened chunk and the offset in the stream: with bytes 0 and 1
    // dropped from a chunk starting at 100, a struck byte 2 gets 0 and 102.
    if (parity_error || framing_error)
      faults.struck.push_back({kept, faults.first_byte + index,
                               parity_error ? StruckByte::Error::parity : StruckByte::Error::framing});
    // kept never passes index, so this overwrites no byte still to be read.
    buffer[kept++] = byte;
  }
  if ((noise_threshold_ || noise_always_) && noise_.chance(noise_threshold_, noise_always_)) {
    // The + 1 lets noise land after the last byte, or in a chunk left empty by drops.
    std::size_t at = noise_.below(kept + 1);
    std::size_t count = std::min<std::size_t>(plan_.noise_bytes, buffer.size() - kept);
    // With kept 6, at 2 and count 3, bytes 2 to 5 move to 5 to 8 and noise fills 2 to 4. The
    // ranges overlap, hence memmove.
    std::memmove(buffer.data() + at + count, buffer.data() + at, kept - at);
    for (std::size_t index = 0; index < count; ++index) buffer[at + index] = static_cast<char>(noise_.next() & 0xff);
    kept += count;
    faults.noise = static_cast<std::uint32_t>(count);
    // Struck bytes at or after the insertion moved too, so their positions follow.
    for (StruckByte& struck : faults.struck)
      if (struck.at >= at) struck.at += count;
  }
  if ((stall_threshold_ || stall_always_) && stalls_.chance(stall_threshold_, stall_always_))
    faults.stall = std::chrono::milliseconds(plan_.stall_ms);
  std::int64_t delay = plan_.delay_ms;
  // A jitter of 10 draws 0 to 20 and subtracts 10, giving -10 to +10. With a delay of 5 the sum
  // can reach -5, which is raised to 0 below.
  if (plan_.jitter_ms > 0)
    delay += static_cast<std::int64_t>(jitter_.below(2 * std::uint64_t{plan_.jitter_ms} + 1)) - plan_.jitter_ms;
  faults.delay = std::chrono::milliseconds(std::max<std::int64_t>(0, delay));
  // Drawn last, when the bytes are already changed: length still tells how many the hang-up would
  // lose.
  if ((hangup_threshold_ || hangup_always_) && hangups_.chance(hangup_threshold_, hangup_always_))
    faults.hangup = std::chrono::milliseconds(plan_.hangup_ms);
  faults.length = kept;
  return faults;
}

}  // namespace movri
