/*
 * Turns slices of traffic into capture lines or raw bytes on stdout. slice() compares a slice's
 * first chunk with the cursor, lets catch_up() fetch what is missing, has lost() report what
 * cannot be fetched, and passes the rest to show(). next_seq_ and bytes_before_ describe the same
 * place in the stream and have to move together.
 */
#include "app/ctl/traffic_printer.h"

#include "base/base64.h"
#include "core/monitor/capture_file.h"
#include "core/monitor/monitor_records.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace movri::ctl {
namespace {

// Missing fields take defaults: any direction but b_to_a counts as a_to_b, and data that is not
// base64 becomes empty. A line event of unknown name leaves chunk.line unset.
TrafficChunk chunk_from_json(const Json& json) {
  TrafficChunk chunk;
  chunk.seq = json.value("seq", std::uint64_t{0});
  chunk.dir = json.value("dir", "") == "b_to_a" ? TrafficDirection::b_to_a : TrafficDirection::a_to_b;
  chunk.time_us = json.value("time_us", std::int64_t{0});
  chunk.data = base64_decode(json.value("data", "")).value_or("");
  if (const auto line = json.find("line"); line != json.end() && line->is_object()) {
    auto kind = line_event_kind(line->value("name", ""));
    if (kind) chunk.line = LineEvent{*kind, line->value("on", false)};
  }
  return chunk;
}

// A negative or fractional number counts as absent, like a missing key.
std::optional<std::uint64_t> number(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

TrafficPrinter::TrafficPrinter(ServiceClient& service, std::string id, std::string name,
                               std::optional<RawDirection> raw, std::uint64_t next_seq,
                               std::optional<std::uint64_t> bytes_before)
    : service_(service),
      id_(std::move(id)),
      name_(std::move(name)),
      raw_(raw),
      next_seq_(next_seq),
      bytes_before_(bytes_before) {}

Status<> TrafficPrinter::slice(const Json& slice) {
  const Json chunks = slice.value("chunks", Json::array());
  if (chunks.empty()) return Unit{};
  std::uint64_t first = chunks.front().value("seq", std::uint64_t{0});
  if (first > next_seq_) {
    if (auto caught = catch_up(first); !caught) return caught;
    // Whatever catch_up could not bring is reported as lost, up to where this slice begins.
    if (first > next_seq_) lost(first, number(slice, "bytes_before"));
  }
  // Where each chunk starts in the stream, from where the slice starts.
  std::optional<std::uint64_t> at = number(slice, "bytes_before");
  for (const Json& json : chunks) {
    TrafficChunk chunk = chunk_from_json(json);
    // Takes the position from the slice again, which restores a byte count that a loss of unknown
    // size had cleared.
    if (chunk.seq == next_seq_ && at) bytes_before_ = at;
    // Counts skipped chunks too: from 100, a chunk of 10 bytes puts the next at 110 whether or not
    // it was shown.
    if (at) *at += chunk.data.size();
    if (chunk.seq < next_seq_) continue;
    show(chunk);
  }
  // Stdout to a pipe is buffered, so without the flush a reader would see lines late. Raw bytes
  // bypass that buffer.
  if (!raw_ && std::fflush(stdout) != 0) output_closed_ = true;
  return Unit{};
}

Status<> TrafficPrinter::catch_up(std::uint64_t until) {
  while (next_seq_ < until && !output_closed_) {
    auto read = service_.call("vsp_monitor_read", Json{{"id", id_}, {"from", next_seq_}});
    if (!read) return fail(read.error());
    // The ring starts past the cursor: what lay between was dropped, and the
    // ring's dropped bytes are exactly what came before its oldest chunk.
    std::uint64_t oldest = read->value("first_seq", next_seq_);
    if (oldest > next_seq_ && oldest <= until) lost(oldest, number(*read, "dropped_bytes"));
    // Noted after any loss, so that only chunks shown in this round count as progress; without
    // progress the loop ends.
    std::uint64_t from = next_seq_;
    for (const Json& json : read->value("chunks", Json::array())) {
      std::uint64_t seq = json.value("seq", std::uint64_t{0});
      if (seq < next_seq_) continue;
      // Chunks from until on are in the slice itself and are shown from there.
      if (seq >= until) break;
      show(chunk_from_json(json));
    }
    // Nothing more before until is kept, or the ring moved on past it.
    if (next_seq_ == from || !read->value("more", false)) break;
  }
  return Unit{};
}

void TrafficPrinter::lost(std::uint64_t seq, std::optional<std::uint64_t> bytes_before) {
  unsigned long long chunks = seq - next_seq_;
  // With the cursor at chunk 5 and 100 bytes, a restart at chunk 9 and 160 bytes means 4 chunks
  // and 60 bytes lost. The comparison keeps the unsigned difference from wrapping.
  if (bytes_before && bytes_before_ && *bytes_before >= *bytes_before_) {
    std::fprintf(raw_ ? stderr : stdout, "-- %s: %llu chunks (%llu bytes) lost before they could be read --\n",
                 name_.c_str(), chunks, static_cast<unsigned long long>(*bytes_before - *bytes_before_));
  } else {
    std::fprintf(raw_ ? stderr : stdout, "-- %s: %llu chunks lost before they could be read --\n", name_.c_str(),
                 chunks);
  }
  next_seq_ = seq;
  bytes_before_ = bytes_before;
}

void TrafficPrinter::show(const TrafficChunk& chunk) {
  // A gap within a slice or a read: how many bytes it held is not known.
  if (chunk.seq > next_seq_) lost(chunk.seq, std::nullopt);
  // The cursor moves on before the output is checked, so it stays right even when nothing is
  // printed.
  next_seq_ = chunk.seq + 1;
  if (bytes_before_) *bytes_before_ += chunk.data.size();
  if (output_closed_) return;
  // With --raw stdout holds one direction's bytes alone: line events go to stderr.
  if (chunk.line && raw_) {
    std::fprintf(stderr, "%s\n", capture_line(chunk).c_str());
    return;
  }
  if (!raw_) {
    std::printf("%s\n", capture_line(chunk).c_str());
    return;
  }
  bool wanted = (*raw_ == RawDirection::a_to_b) == (chunk.dir == TrafficDirection::a_to_b);
  if (wanted) write_raw(chunk.data);
}

void TrafficPrinter::write_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take just part of the bytes; the loop goes on with the rest, and a signal merely
    // repeats the call.
    ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      output_closed_ = true;  // the reader went away: nothing more to do
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace movri::ctl
