#pragma once
// A recorded conversation, as a file a person can read and edit: one entry
// a line, its time in seconds since the recording began, then either bytes
// one side sent or a change of a side's lines:
//
//   # movri-vsp twin 1
//   0.000000 A>B 01 03 00 00 00 02 c4 0b
//   0.012480 B>A 01 03 04 00 2a 00 2b 9b e4
//   0.100000 A>B "AT\r\n"
//   0.100200 A DTR on
//   0.100300 B break received
//
// Bytes are hex pairs or quoted text with escapes, mixed as one likes. Line
// changes are worded as the traffic monitor's text capture words them.
// Blank lines and everything after # are left out. A text capture of the
// traffic monitor is read as well (its times are the local time, its bytes
// the hex before the bars).

#include "base/result.h"
#include "core/monitor/traffic_ring.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

struct TwinEntry {
  std::int64_t time_us = 0;  // since the recording began
  TrafficDirection dir = TrafficDirection::a_to_b;  // for a line change: a_to_b is side A's
  std::string bytes;
  std::optional<LineEvent> line;
  int line_number = 0;  // where it stands in the file, 0 when it was made here
};

// The entries in order. The error names the line and what is wrong there.
Result<std::vector<TwinEntry>> read_recording(std::string_view text);

// One entry as a line of the file, without its newline.
std::string recording_line(const TwinEntry& entry);

// The whole file for chunks of a traffic monitor, times counted from the first.
std::string recording_text(const std::vector<TrafficChunk>& chunks);

}  // namespace movri
