#pragma once
// A rule file: how a twin answers by pattern rather than from a recording.
// One statement a line, # begins a comment:
//
//   window 256                  the bytes a pattern looks at, newest kept (default 256)
//   idle 50                     ms without a byte after which what no rule took is let go (default 50)
//   on PATTERN [send ANSWER... [CHECKSUM]] [set dtr|rts|ri on|off]... [break] [after MS]
//   default send ANSWER... [CHECKSUM] [after MS]   or   default silence
//
// PATTERN is exact bytes (hex pairs: 01 03), a quoted text with escapes
// ("AT\r"), or a regular expression between slashes (/\x01\x03(..)(..).{2}/,
// ECMAScript, where . is any byte). ANSWER is hex pairs, quoted texts and
// $N, the bytes of the match's group N ($0 all of it); CHECKSUM (crc16, xor
// or sum) is computed over the answer before it and appended. The earliest
// match in the window wins, the rule written first among those matching
// there; the bytes up to its end are taken.

#include "base/result.h"
#include "core/twins/checksum.h"
#include "core/twins/replay_engine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

struct RuleAnswer {
  struct Piece {
    std::string bytes;
    int group = -1;  // >= 0: the match's group instead of bytes
  };
  std::vector<Piece> pieces;
  std::optional<Checksum> checksum;
  std::int64_t delay_ms = 0;
};

struct TwinRule {
  int line_number = 0;
  std::string exact;                 // the bytes to find, when not a regular expression
  std::optional<std::regex> pattern;
  std::size_t groups = 0;
  RuleAnswer answer;                 // its bytes first, then the line changes
  std::vector<LineEvent> lines;
};

struct TwinRules {
  std::vector<TwinRule> rules;
  std::size_t window = 256;
  std::int64_t idle_ms = 50;
  std::optional<RuleAnswer> default_answer;  // nullopt: silence
};

// The error names the line and what is wrong there.
Result<TwinRules> read_rules(std::string_view text);

struct RuleMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<TwinAction> actions;
  std::int64_t delay_ms = 0;
};

// The first match in window, with what it answers; nullopt when none matches.
std::optional<RuleMatch> match_rules(const TwinRules& rules, std::string_view window);

// The bytes an answer without groups sends (a default answer's).
std::string answer_bytes(const RuleAnswer& answer);

}  // namespace movri
