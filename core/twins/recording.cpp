#include "core/twins/recording.h"

#include "core/monitor/monitor_records.h"
#include "core/twins/twin_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace movri {

namespace {

std::string line_failure(int number, std::string_view what) {
  return "line " + std::to_string(number) + ": " + std::string(what);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "12.5" or "0.012480" seconds, as microseconds; nullopt when it is not one.
std::optional<std::int64_t> seconds_us(std::string_view word) {
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
  std::int64_t scale = 1'000'000;
  bool dot = false;
  bool digits = false;
  for (char c : word) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    if (!dot) {
      if (whole > 1'000'000'000'000) return std::nullopt;
      whole = whole * 10 + (c - '0');
    } else if (scale > 1) {
      scale /= 10;
      fraction += (c - '0') * scale;
    }
  }
  if (!digits) return std::nullopt;
  return whole * 1'000'000 + fraction;
}

// A text capture's "2026-12-15" "11:30:05.123456", as microseconds.
std::optional<std::int64_t> capture_time_us(std::string_view date, std::string_view time) {
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0;
  char tail = 0;
  if (date.size() != 10 || std::sscanf(std::string(date).c_str(), "%4d-%2u-%2u%c", &y, &mo, &d, &tail) != 3)
    return std::nullopt;
  if (time.size() < 8 || std::sscanf(std::string(time.substr(0, 6)).c_str(), "%2u:%2u:", &h, &mi) != 2)
    return std::nullopt;
  auto seconds = seconds_us(time.substr(6));
  if (!seconds || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return std::nullopt;
  return (days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60) * 1'000'000 + *seconds;
}

// "DTR on", "break received": the change a side's line made, for side.
Result<TwinEntry> line_change(char side, const std::vector<Word>& words, std::size_t at) {
  if (words.size() != at + 2 || words[at].quoted || words[at + 1].quoted)
    return fail("a line change is a side, a line and on or off: A DTR on, B break received");
  const std::string& name = words[at].text;
  const std::string& state = words[at + 1].text;
  TwinEntry entry;
  entry.dir = side == 'A' ? TrafficDirection::a_to_b : TrafficDirection::b_to_a;
  if (name == "break" && state == "received") {
    // Felt at this side, sent by the other.
    entry.dir = side == 'A' ? TrafficDirection::b_to_a : TrafficDirection::a_to_b;
    entry.line = LineEvent{LineEventKind::break_sent, true};
    return entry;
  }
  if (state != "on" && state != "off") return fail("'" + state + "' is not on or off");
  LineEventKind kind;
  if (name == "DTR")
    kind = LineEventKind::dtr;
  else if (name == "RTS")
    kind = LineEventKind::rts;
  else if (name == "RI")
    kind = LineEventKind::ri;
  else if (name == "break")
    kind = LineEventKind::break_held;
  else
    return fail("unknown line '" + name + "' (DTR, RTS, RI or break)");
  entry.line = LineEvent{kind, state == "on"};
  return entry;
}

// The bytes of words[at...]: hex pairs and quoted texts; a capture's |ascii| and (sent) end them.
Result<std::string> entry_bytes(const std::vector<Word>& words, std::size_t at, bool capture) {
  std::string bytes;
  for (; at < words.size(); ++at) {
    const Word& word = words[at];
    if (word.quoted) {
      bytes += word.text;
      continue;
    }
    if (capture && word.text.starts_with('|')) break;
    int byte = hex_pair(word.text);
    if (byte < 0 || word.slashed)
      return fail("'" + word.text + "' is neither a hex pair (0a) nor a quoted text (\"AT\\r\")");
    bytes += static_cast<char>(byte);
  }
  if (bytes.empty()) return fail("no bytes after the direction");
  return bytes;
}

// A text capture's line begins with the date; its bytes as ASCII, between
// bars, may hold quotes, slashes and # that are no part of the notation.
bool is_capture_line(std::string_view line) {
  return line.size() > 10 && line[4] == '-' && line[7] == '-' &&
         std::all_of(line.begin(), line.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

Result<TwinEntry> read_entry(std::string_view line) {
  if (is_capture_line(line)) line = line.substr(0, line.find('|'));
  auto words = split_words(line);
  if (!words) return Failure{words.error()};
  const auto& w = *words;
  std::optional<std::int64_t> time;
  std::size_t at = 1;
  bool capture = false;
  if (w.size() >= 2 && !w[0].quoted && w[0].text.find('-') != std::string::npos) {
    time = capture_time_us(w[0].text, w[1].text);
    capture = true;
    at = 2;
  } else if (!w.empty() && !w[0].quoted) {
    time = seconds_us(w[0].text);
  }
  if (!time && !w.empty() && w[0].text == "--")
    return fail("the monitor lost traffic here, so the recording has a gap: record again with a larger ring");
  if (!time) return fail("an entry begins with its time in seconds (0.012480)");
  if (at >= w.size() || w[at].quoted) return fail("the time is followed by A>B, B>A or a side's line change");
  const std::string& what = w[at].text;
  Result<TwinEntry> entry = fail("");
  if (what == "A>B" || what == "B>A") {
    auto bytes = entry_bytes(w, at + 1, capture);
    if (!bytes) return Failure{bytes.error()};
    TwinEntry made;
    made.dir = what == "A>B" ? TrafficDirection::a_to_b : TrafficDirection::b_to_a;
    made.bytes = std::move(*bytes);
    entry = std::move(made);
  } else if (what == "A" || what == "B") {
    entry = line_change(what[0], w, at + 1);
  } else {
    return fail("'" + what + "' is not A>B, B>A, A or B");
  }
  if (entry) entry->time_us = *time;
  return entry;
}

}  // namespace

Result<std::vector<TwinEntry>> read_recording(std::string_view text) {
  std::vector<TwinEntry> entries;
  int number = 0;
  std::optional<std::int64_t> first;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    auto words = split_words(is_capture_line(line) ? line.substr(0, line.find('|')) : line);
    if (!words) return fail(line_failure(number, words.error()));
    if (words->empty()) continue;
    auto entry = read_entry(line);
    if (!entry) return fail(line_failure(number, entry.error()));
    if (!first) first = entry->time_us;
    entry->time_us -= *first;
    if (!entries.empty() && entry->time_us < entries.back().time_us)
      return fail(line_failure(number, "its time comes before the line above's"));
    entry->line_number = number;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string recording_line(const TwinEntry& entry) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(entry.time_us / 1'000'000),
                static_cast<long long>(entry.time_us % 1'000'000));
  std::string line = stamp;
  if (entry.line) return line + ' ' + line_event_text(entry.dir, *entry.line);
  line += entry.dir == TrafficDirection::a_to_b ? " A>B " : " B>A ";
  return line + (reads_as_text(entry.bytes) ? quoted_text(entry.bytes) : hex_text(entry.bytes));
}

std::string recording_text(const std::vector<TrafficChunk>& chunks) {
  std::string text = "# movri-vsp twin 1: seconds since the first entry, A>B or B>A and the bytes, or a line change\n";
  for (const auto& chunk : chunks) {
    if (chunk.data.empty() && !chunk.line) continue;
    TwinEntry entry{chunk.time_us - chunks.front().time_us, chunk.dir, chunk.data, chunk.line};
    text += recording_line(entry) + '\n';
  }
  return text;
}

}  // namespace movri
