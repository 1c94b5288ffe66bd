/*
 * Checks a replay report sent as JSON, turns it into a ReplayReport, and writes one out as JSON
 * for listing. Parsing goes through a Reader that keeps the first error while later checks still
 * run, and a report is returned only when no error was kept. Recorded and received bytes arrive as
 * hex and are held raw; hex and quoted text are made from them on the way out.
 */
#include "app/vsp/replay_report.h"

#include "app/commands/command_args.h"
#include "core/twins/twin_bytes.h"

#include <string_view>

namespace movri {

namespace {

constexpr std::string_view command = "vsp_report_replay";

// Compares with the words replay_state_text writes, so reading and writing use the same ones. A
// new state must be added to this list too, or its word is refused. The match is exact: "Running"
// gives nothing.
std::optional<ReplayState> state_of(std::string_view text) {
  for (ReplayState each : {ReplayState::running, ReplayState::finished, ReplayState::differed, ReplayState::stopped})
    if (text == replay_state_text(each)) return each;
  return std::nullopt;
}

// Bytes written as hex pairs, at most replay_bytes_limit of them.
Result<std::string> bytes_of(std::string_view hex) {
  std::string bytes;
  std::size_t at = 0;
  while (at < hex.size()) {
    if (hex[at] == ' ') {
      ++at;
      continue;
    }
    // A lone last digit has no partner and is refused: in "01 0" it stands at 3, and 3 + 2 is past
    // the size of 4.
    int byte = at + 2 <= hex.size() ? hex_pair(hex.substr(at, 2)) : -1;
    if (byte < 0) return fail("must be hex pairs such as \"01 0a\"");
    bytes += static_cast<char>(byte);
    at += 2;
    // Checked after each byte, so 64 bytes pass, the 65th is refused, and a very long text is not
    // decoded to its end.
    if (bytes.size() > replay_bytes_limit) return fail("holds more than " + std::to_string(replay_bytes_limit) + " bytes");
  }
  return bytes;
}

// A failed read gives an empty text or 0, so what was read counts only while error is empty. The
// arguments are held by reference and must outlive the reader.
struct Reader {
  const Json& args;
  std::optional<std::string> error;

  void refuse(std::string_view key, std::string_view reason) {
    if (!error) error = argument_error_text(command, key, reason);
  }
  std::string string(std::string_view key) {
    auto value = string_arg(args, command, key);
    if (!value && !error) error = value.error();
    return value ? *value : std::string();
  }
  std::uint64_t count(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) {
      refuse(key, found == object.end() ? "missing" : "must be a whole number, 0 or more");
      return 0;
    }
    return found->get<std::uint64_t>();
  }
};

}  // namespace

const char* replay_state_text(ReplayState state) {
  switch (state) {
    case ReplayState::running: return "running";
    case ReplayState::finished: return "finished";
    case ReplayState::differed: return "differed";
    case ReplayState::stopped: return "stopped";
  }
  return "stopped";
}

Result<ReplayReport> replay_report_from_json(const Json& args) {
  if (!args.is_object()) return fail(std::string(command) + ": the arguments must be an object");
  Reader in{args, std::nullopt};
  ReplayReport report;
  report.id = in.string("id");
  report.side = in.string("side");
  report.file = in.string("file");
  std::string state = in.string("state");
  if (in.error) return fail(*in.error);
  if (report.side != "a" && report.side != "b") in.refuse("side", "must be \"a\" or \"b\"");
  if (report.file.empty() || report.file.size() > replay_file_limit)
    in.refuse("file", "must be a file name of 1 to " + std::to_string(replay_file_limit) + " bytes");
  auto known = state_of(state);
  if (!known) in.refuse("state", "must be \"running\", \"finished\", \"differed\" or \"stopped\"");
  // The fallback never leaves this function: an unknown state has already set the error that ends
  // the parse below.
  report.state = known.value_or(ReplayState::stopped);
  report.answers_given = in.count(args, "answers_given");
  report.answers = in.count(args, "answers");
  report.bytes_matched = in.count(args, "bytes_matched");
  report.bytes_expected = in.count(args, "bytes_expected");
  // If answers is missing it reads as 0, and an answers_given of 3 fails here too, but the error
  // kept is the earlier one.
  if (report.answers_given > report.answers) in.refuse("answers_given", "must not be more than answers");
  if (report.bytes_matched > report.bytes_expected) in.refuse("bytes_matched", "must not be more than bytes_expected");
  auto difference = args.find("difference");
  // A null difference counts as absent, so a running report may carry one.
  bool has_difference = difference != args.end() && !difference->is_null();
  if (report.state == ReplayState::differed && !has_difference) in.refuse("difference", "missing: the replay differed");
  if (report.state != ReplayState::differed && has_difference)
    in.refuse("difference", "only a replay that differed has one");
  if (has_difference && !in.error) {
    if (!difference->is_object()) {
      in.refuse("difference", wrong_type_text("an object", *difference));
    } else {
      ReplayDifference found;
      found.offset = in.count(*difference, "offset");
      found.line = static_cast<std::int64_t>(in.count(*difference, "line"));
      // Pairs each key with the field it fills. An empty text is accepted and gives no bytes.
      for (auto [key, bytes] : {std::pair{"recorded", &found.recorded}, std::pair{"received", &found.received}}) {
        auto hex = difference->find(key);
        if (hex == difference->end() || !hex->is_string()) {
          in.refuse(key, "must be hex pairs such as \"01 0a\"");
          continue;
        }
        auto read = bytes_of(hex->get<std::string>());
        if (!read) in.refuse(key, read.error());
        else *bytes = std::move(*read);
      }
      report.difference = std::move(found);
    }
  }
  if (in.error) return fail(*in.error);
  return report;
}

// Not the reverse of the parser: recorded and received come out under other names, so a listed
// difference would be refused if sent back.
Json to_json(const ReplayReport& report) {
  Json record{{"id", report.id},
            {"side", report.side},
            {"file", report.file},
            {"state", replay_state_text(report.state)},
            {"answers_given", report.answers_given},
            {"answers", report.answers},
            {"bytes_matched", report.bytes_matched},
            {"bytes_expected", report.bytes_expected},
            {"difference", nullptr}};
  if (const auto& difference = report.difference)
    record["difference"] = {{"offset", difference->offset},
                            {"line", difference->line},
                            {"recorded_hex", hex_text(difference->recorded)},
                            {"recorded_text", quoted_text(difference->recorded)},
                            {"received_hex", hex_text(difference->received)},
                            {"received_text", quoted_text(difference->received)}};
  return record;
}

}  // namespace movri
