#pragma once
// Who owns each side's DTR and RTS among the links that share the side: the
// side's own link and its taps. The first whose program changes them owns
// both until that program ends (its holder, the process that answers for it,
// has exited) or its tap is removed; the others' changes are refused
// meanwhile. A holder is kept as a pidfd, so a new process that is given
// the same pid later is never taken for it.

#include "base/unique_fd.h"
#include "core/lines/modem_lines.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace movri {

// What a claim answers: granted or not, and the owning link's name.
struct LinesClaim {
  bool granted = true;
  std::string owner;
  bool read_only = false;  // the link is a read-only tap, which claims nothing: its changes go nowhere
};

class LinesOwners {
 public:
  enum class Claim { granted, busy, holder_gone };
  // link: the claiming link's name (empty: the side's own link).
  Claim claim(LineSide side, std::string_view link, pid_t holder);
  // The owning link's name, if a live program owns side's lines.
  std::optional<std::string> owner(LineSide side);
  // The link goes (its tap removed): what it owned is free.
  void release(std::string_view link);

 private:
  struct Owner {
    std::string link;
    UniqueFd holder;
  };
  std::array<std::optional<Owner>, 2> owners_;
};

}  // namespace movri
