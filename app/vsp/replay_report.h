#pragma once
// What movri-vsp-ctl replay tells the service about a replay it runs: the
// pair and side it plays, the recording's file name, how far it came, how it
// stands, and where the program left the recording. The service keeps it
// for the window; it never runs the replay itself.

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace movri {

enum class ReplayState { running, finished, differed, stopped };

struct ReplayDifference {
  std::uint64_t offset = 0;  // into the bytes the program sent
  std::int64_t line = 0;     // the recording's line, 0 past its end
  std::string recorded;      // the bytes, as they are
  std::string received;
};

struct ReplayReport {
  std::string id;
  std::string side;  // "a" or "b": where the recording plays
  std::string file;
  ReplayState state = ReplayState::running;
  std::uint64_t answers_given = 0;
  std::uint64_t answers = 0;
  std::uint64_t bytes_matched = 0;
  std::uint64_t bytes_expected = 0;
  std::optional<ReplayDifference> difference;  // only when differed
};

// The limits a report keeps to: the service holds what it is told.
inline constexpr std::size_t replay_file_limit = 255;
inline constexpr std::size_t replay_bytes_limit = 64;

const char* replay_state_text(ReplayState state);

// The report vsp_report_replay is given ({id, side, file, state,
// answers_given, answers, bytes_matched, bytes_expected, difference?} with
// the difference's recorded and received as hex pairs); the error names
// the member and says what is wrong with it.
Result<ReplayReport> replay_report_from_json(const Json& args);

// The report as vsp_replays lists it: the difference's bytes in hex and as text.
Json to_json(const ReplayReport& report);

}  // namespace movri
