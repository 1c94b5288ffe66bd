/*
 * Compares two line states and words each difference, side A before side B. A side or line absent
 * from a state counts as off, with no breaks received.
 */
#include "app/ctl/line_changes.h"

namespace movri::ctl {

std::vector<std::string> line_changes(const Json& before, const Json& now) {
  std::vector<std::string> changes;
  for (const char* side : {"a", "b"}) {
    const Json was = before.value(side, Json::object());
    const Json is = now.value(side, Json::object());
    std::string label(1, side[0] == 'a' ? 'A' : 'B');
    for (auto [key, name] : {std::pair{"dtr", "DTR"}, std::pair{"rts", "RTS"}, std::pair{"break", "break"},
                             std::pair{"ri", "RI"}}) {
      bool on = is.value(key, false);
      if (on != was.value(key, false)) changes.push_back(label + " " + name + (on ? " on" : " off"));
    }
    // Received breaks are a running count, so a rise from 3 to 5 gives two entries, and an equal
    // or lower count gives none.
    auto breaks = [](const Json& lines) { return lines.value("counts", Json::object()).value("brk", 0u); };
    for (unsigned count = breaks(was); count < breaks(is); ++count) changes.push_back(label + " break received");
  }
  return changes;
}

}  // namespace movri::ctl
