#pragma once
// A twin: the program at one side of a pair, answering from a recording,
// from rules, or both. What the program sends is offered to the rules first:
// a match is answered and its bytes taken; bytes the recording expects next
// go to it. Bytes no rule takes and the recording does not expect wait in
// the rules' window for more (a request that comes in pieces) until the
// window is full or nothing came for the rules' idle time; then the
// recording takes them (and reports the difference) or, without one, the
// default answer is sent or they are let go. No I/O and no clock of its own.

#include "core/twins/replay_engine.h"
#include "core/twins/twin_rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movri {

class Twin {
 public:
  Twin(std::optional<std::vector<TwinEntry>> recording, std::optional<TwinRules> rules, LineSide side,
       bool at_once, std::int64_t start_us);

  void receive(std::string_view bytes, std::int64_t now_us);

  // When something is next due (an answer, or the idle time running out);
  // nullopt while only the program can move things on.
  std::optional<std::int64_t> next_due() const;
  // What is due at now, in order.
  std::vector<TwinAction> take_due(std::int64_t now_us);

  bool has_recording() const { return replay_.has_value(); }
  // A recording was given and played to its end, every rule's answer sent.
  bool finished() const;
  std::optional<TwinDifference> difference() const;
  const ReplayEngine* replay() const { return replay_ ? &*replay_ : nullptr; }

 private:
  struct Scheduled {
    std::int64_t due_us;
    TwinAction action;
  };

  void settle(std::int64_t now_us, bool idle_over);
  void schedule(std::vector<TwinAction> actions, std::int64_t due_us);

  std::optional<ReplayEngine> replay_;
  std::optional<TwinRules> rules_;
  std::string window_;  // what the program sent that nothing took yet
  std::int64_t last_byte_us_ = 0;
  std::vector<Scheduled> scheduled_;  // the rules' answers, by due time
};

}  // namespace movri
