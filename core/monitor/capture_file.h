#pragma once
// Saving a pair's captured traffic to files the user opens elsewhere.
//
// text: one file, one line per chunk:
//   2026-12-15 11:30:05.123456 A>B 68 65 6c 6c 6f 0a |hello.|
// the local time the chunk was delivered (microseconds), the direction (A>B or
// B>A), its bytes in hex, and its bytes as ASCII with '.' for any byte
// outside 0x20..0x7e between bars; then " (sent)" for bytes written into the
// pair from here (vsp_send) rather than by the other side. A line event is a
// line of its own, where it came among the bytes, a side's letter alone
// (no ">") then what changed:
//   2026-12-15 11:30:05.124000 A DTR on
//   2026-12-15 11:30:05.125000 B break received
// raw: two files, each direction's bytes in order (a_to_b, then b_to_a);
// line events are left out.
// twin: one file a twin replays (see core/twins/recording.h): times in
// seconds from the first chunk, bytes as hex or quoted text, line events.
//
// Existing files are never overwritten: the names get -2, -3... instead.

#include "base/result.h"
#include "core/monitor/traffic_ring.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

enum class CaptureFormat { text, raw, twin };

// "text", "raw" or "twin"; else the error names them.
Result<CaptureFormat> parse_capture_format(std::string_view text);

// One line of a text capture, without its newline.
std::string capture_line(const TrafficChunk& chunk);

// Writes the chunks to new files (mode 0600) in folder, opened with
// open_capture_folder, named stem.txt, stem.twin, or stem-a_to_b.bin and
// stem-b_to_a.bin. Returns the paths written. On a failure nothing is left
// behind.
Result<std::vector<std::filesystem::path>> save_capture(const std::filesystem::path& folder, std::string_view stem,
                                                         const std::vector<TrafficChunk>& chunks,
                                                         CaptureFormat format);

}  // namespace movri
