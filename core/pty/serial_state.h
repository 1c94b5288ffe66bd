#pragma once
// What the programs on a PTY pair's two sides asked of their lines, whether
// the two disagree, and whether the pair paces its bytes to the line rate.
// A remote pair's record has the same shape, B being what the server
// confirmed (see core/remote/remote_serial_state.h).

#include "base/json.h"
#include "core/pty/line_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace movri {

struct SerialState {
  std::string id;
  std::optional<LineSettings> a;  // absent when the side's settings could not be read
  std::optional<LineSettings> b;
  std::vector<std::string> mismatch;  // line_mismatch(a, b); empty when a side is absent
  bool pacing = false;
  bool remote = false;
  std::vector<std::string> refused;  // remote only: what the server did not take as asked

  bool operator==(const SerialState&) const = default;
};

// The state of a pair from each side's settings: the mismatch follows from them.
SerialState make_serial_state(std::string id, std::optional<LineSettings> a, std::optional<LineSettings> b,
                              bool pacing);

// {"id","a","b","mismatch","pacing"}, an absent side null; a remote pair's
// record goes on with "remote": true and "refused".
Json to_json(const SerialState& state);

}  // namespace movri
