#pragma once
// The command line of movri-vsp-ctl, read into one request. A request that
// cannot be understood is a usage error (exit status 2) with the reason.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri::ctl {

enum class Verb { help, version, list, create, remove, save, unsave, settings, pace, monitor, run, lines, exec, devices, replay, serve, unserve, share, unshare, fault };

// Which direction `monitor --raw` copies to stdout.
enum class RawDirection { a_to_b, b_to_a };

struct CtlRequest {
  Verb verb = Verb::help;
  std::vector<std::string> names;        // pair names, in the order given
  bool json = false;                     // list --json, devices --json
  std::optional<std::string> remote;     // create --remote ADDRESS
  std::optional<std::string> device;     // create --device PATH
  bool save = false;                     // create --save
  bool pacing_on = false;                // pace NAME on|off
  std::optional<RawDirection> raw;       // monitor --raw a_to_b|b_to_a
  std::vector<std::string> command;      // run ... -- COMMAND...
  bool lines_required = false;           // run --lines: no line emulation is an error
  std::optional<std::string> side;       // lines --side a|b, replay --side a|b
  std::optional<bool> dtr, rts, ri;      // lines --dtr/--rts/--ri on|off
  std::optional<int> break_ms;           // lines --break MS
  std::optional<std::string> recording;  // replay NAME FILE
  std::optional<std::string> rules;      // replay --rules RULES
  bool at_once = false;                  // replay --at-once
  std::optional<std::string> port;       // replay --port PATH, instead of a pair's NAME
  // serve NAME [--listen ADDRESS] [--raw]; serve and unserve take --side as lines does.
  std::optional<std::string> listen;
  bool serve_raw = false;
  // share NAME [--side a|b] [--read-only]; unshare NAME TAP.
  bool read_only = false;
  std::optional<std::string> tap;
  // fault NAME a_to_b|b_to_a [--seed N --drop P ...], fault NAME off [DIR], fault NAME
  std::optional<std::string> fault_dir;  // a_to_b or b_to_a
  bool fault_off = false;
  std::vector<std::pair<std::string, std::string>> fault_options;  // vsp_set_faults member, its number as written
};

// arguments without the program's name. The error says what is wrong.
Result<CtlRequest> parse_ctl_args(const std::vector<std::string_view>& arguments);

}  // namespace movri::ctl
