/*
 * Reads the terminal's settings through the master and passes them to the session, which keeps the
 * state and appends what must be sent to out.
 */
#include "core/remote/link_settings.h"

#include "core/lines/pair_lines.h"
#include "core/pty/line_settings.h"

namespace movri {

void tell_created_settings(int master, Rfc2217Session& session) {
  if (auto settings = read_pty_line_settings(master)) session.set_created_with(*settings);
}

void tell_link_settings(int master, const PairLines* lines, bool connected, Rfc2217Session& session,
                        std::string& out) {
  auto now = read_pty_line_settings(master);
  if (!now) return;
  // Empty without lines: the terminal alone cannot supply it.
  std::optional<std::uint32_t> frame = lines ? lines->frame(LineSide::a) : std::nullopt;
  session.settings(*now, frame, connected, out);
}

}  // namespace movri
