#pragma once
// Plays one side of a recorded conversation against a program at the other:
// fed what the program sends and the time, it says what to send back and
// when. Each answer the recording holds (the bytes and line changes of the
// twin's side) is due once every byte the program sent before it in the
// recording has come, after the pause the recording shows before it (or at
// once). Bytes the program sends that differ from the recording end the
// play: the difference says where and what. The program's own line changes
// are not compared. No I/O and no clock of its own: times are given.

#include "core/lines/modem_lines.h"
#include "core/twins/recording.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movri {

// What the twin does next: send bytes, or change one of its lines (dtr, rts,
// ri; break_sent or break_held on: send a break).
struct TwinAction {
  std::string bytes;
  std::optional<LineEvent> line;

  bool operator==(const TwinAction&) const = default;
};

// Where the program left the recording.
struct TwinDifference {
  std::uint64_t offset = 0;  // into the bytes the program sent, from 0
  std::string recorded;      // what the recording has from there (a few bytes)
  std::string received;      // what came instead
  int line_number = 0;       // the recording's line holding offset, 0 past its end
};

// "the program sent something else at byte offset 6 (line 3 of the recording)"
// then the recorded and the received bytes in hex and as text.
std::string difference_text(const TwinDifference& difference);

class ReplayEngine {
 public:
  ReplayEngine(std::vector<TwinEntry> recording, LineSide twin_side, bool at_once, std::int64_t start_us);

  // How many of bytes agree with what the recording expects next.
  std::size_t agreeing(std::string_view bytes) const;
  // Takes bytes the program sent; a difference ends the play.
  void receive(std::string_view bytes, std::int64_t now_us);

  // When the next answer is due; nullopt while it waits on the program, and
  // once the play ended.
  std::optional<std::int64_t> next_due() const;
  // The answers due at now, in order.
  std::vector<TwinAction> take_due(std::int64_t now_us);

  // Every answer given and every byte of the program's received.
  bool finished() const;
  const std::optional<TwinDifference>& difference() const { return difference_; }
  // Answers given and in all, for a report.
  std::size_t answers_given() const { return next_answer_; }
  std::size_t answers() const { return answers_.size(); }
  // The program's bytes that agreed so far, and all the recording expects of it.
  std::uint64_t bytes_matched() const { return received_; }
  std::uint64_t bytes_expected() const { return expected_.size(); }

 private:
  struct Answer {
    TwinAction action;
    std::uint64_t after_bytes;  // the program's bytes that come before it
    std::int64_t pause_us;      // from the entry before it in the recording
  };

  std::string expected_;  // all the program sends, in order
  std::vector<int> expected_lines_;  // per byte of expected_: its line in the file
  std::vector<Answer> answers_;
  std::size_t next_answer_ = 0;
  std::uint64_t received_ = 0;
  std::int64_t base_us_;  // when the next answer's wait began
  bool at_once_;
  std::optional<TwinDifference> difference_;
};

}  // namespace movri
