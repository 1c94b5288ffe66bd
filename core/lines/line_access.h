#pragma once
// What a PTY pair offers to whoever answers its programs' serial calls: its
// line state, each side's slave (to know a program's descriptor for one of
// them, and to set on the terminal what it takes), and a way to put bytes
// into the pair as a real line delivers a break.

#include "core/lines/line_forwarder.h"
#include "core/lines/pair_lines.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace movri {

// A further link on one of the pair's sides (a tap): its program uses that
// side's lines as the side's own program does.
struct SharedLink {
  std::string name;  // the tap's id, its link's name
  LineSide side = LineSide::a;  // whose lines it uses
  dev_t device = 0;  // its slave device (st_rdev)
};

struct PairLineAccess {
  std::string id;
  std::shared_ptr<PairLines> lines;
  std::array<dev_t, 2> devices{};  // each side's slave device (st_rdev)
  std::array<int, 2> slaves{-1, -1};  // the pair's own slaves: valid while the pair lives
  // Each side's link, when the slaves above are terminals opened there (by a
  // process the pair does not live in): a hang-up gives the side a fresh
  // terminal and re-points its link, and a program that opens the link again
  // holds that one, which the supervisor then opens for itself.
  std::array<std::string, 2> links;
  // Writes bytes into the pair so that the program at side `to` reads them.
  std::function<void(LineSide to, std::string bytes)> deliver;
  // Set when the pair lives in another process: the program's line
  // operations go there too, and a break is delivered there.
  std::shared_ptr<LineForwarder> forwarder;
  std::vector<SharedLink> shared;
};

}  // namespace movri
