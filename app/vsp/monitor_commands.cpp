// The traffic monitor's five commands: vsp_monitor_start, vsp_monitor_stop,
// vsp_monitor_status, vsp_monitor_read and vsp_monitor_save.

#include "app/commands/blocking_job.h"
#include "app/commands/command_args.h"
#include "app/vsp/saved_pair_snapshot.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"
#include "core/monitor/capture_file.h"
#include "core/monitor/capture_folder.h"

#include <ctime>
#include <limits>

namespace movri {

namespace {

constexpr std::int64_t default_read_bytes = 262144;
constexpr std::int64_t most_read_bytes = 1048576;

PairManager& manager(const CommandContext& context) { return *context.state->manager; }

// A sequence number: an integer of 0 or more, or nothing.
Result<std::optional<std::uint64_t>> seq_arg(const Json& args, std::string_view command, std::string_view key) {
  auto value = optional_integer_arg(args, command, key);
  if (!value) return Failure{value.error()};
  if (!*value) return std::optional<std::uint64_t>{};
  if (**value < 0) return fail(argument_error_text(command, key, "a sequence number is never negative"));
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(**value)};
}

asio::awaitable<CommandResult> vsp_monitor_start(Json args, CommandContext context) {
  constexpr std::string_view command = "vsp_monitor_start";
  auto id = string_arg(args, command, "id");
  if (!id) co_return fail(id.error());
  auto capacity = optional_integer_arg(args, command, "capacity");
  if (!capacity) co_return fail(capacity.error());
  // Out of range here means out of range of the ring too, whatever the integer's width.
  std::int64_t wanted = capacity->value_or(TrafficMonitor::default_capacity);
  std::size_t clamped = wanted < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(wanted, INT32_MAX));
  auto status = manager(context).monitor_start(*id, clamped);
  if (!status) co_return fail(status.error());
  keep_saved_pair_current(manager(context), *context.state->saved_pairs, *id);
  co_return to_json(*status);
}

asio::awaitable<CommandResult> vsp_monitor_stop(Json args, CommandContext context) {
  auto id = string_arg(args, "vsp_monitor_stop", "id");
  if (!id) co_return fail(id.error());
  auto stopped = manager(context).monitor_stop(*id);
  if (!stopped) co_return fail(stopped.error());
  keep_saved_pair_current(manager(context), *context.state->saved_pairs, *id);
  co_return Json(nullptr);
}

asio::awaitable<CommandResult> vsp_monitor_status(Json, CommandContext context) {
  co_return to_json(manager(context).monitor_status());
}

asio::awaitable<CommandResult> vsp_monitor_read(Json args, CommandContext context) {
  constexpr std::string_view command = "vsp_monitor_read";
  auto id = string_arg(args, command, "id");
  if (!id) co_return fail(id.error());
  auto from = seq_arg(args, command, "from");
  if (!from) co_return fail(from.error());
  auto max_bytes = optional_integer_arg(args, command, "max_bytes");
  if (!max_bytes) co_return fail(max_bytes.error());
  std::int64_t most = max_bytes->value_or(default_read_bytes);
  if (most < 1 || most > most_read_bytes)
    co_return fail(argument_error_text(command, "max_bytes", "must be between 1 and 1048576"));
  auto slice = manager(context).monitor_read(*id, *from, static_cast<std::size_t>(most));
  if (!slice) co_return fail(slice.error());
  co_return to_json(*slice);
}

// The pair id and the local time, as in pty-demo-20261215-113005.
std::string capture_stem(std::string_view id) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(id) + "-" + stamp;
}

asio::awaitable<CommandResult> vsp_monitor_save(Json args, CommandContext context) {
  constexpr std::string_view command = "vsp_monitor_save";
  auto id = string_arg(args, command, "id");
  if (!id) co_return fail(id.error());
  auto from = seq_arg(args, command, "from");
  if (!from) co_return fail(from.error());
  auto format_text = string_arg(args, command, "format");
  if (!format_text) co_return fail(format_text.error());
  auto format = parse_capture_format(*format_text);
  if (!format) co_return fail(argument_error_text(command, "format", format.error()));

  auto folder = capture_folder();
  if (!folder) co_return fail(folder.error());
  auto slice = manager(context).monitor_read(*id, *from, std::numeric_limits<std::size_t>::max());
  if (!slice) co_return fail(slice.error());
  // Up to 16 MiB of chunks, four times that as text: written on the pool for
  // blocking work, so the runtime's workers (and the events) go on meanwhile.
  auto write = [folder = std::move(*folder), stem = capture_stem(*id), chunks = std::move(slice->slice.chunks),
                format = *format] { return save_capture(folder, stem, chunks, format); };
  auto saved = co_await run_blocking_job(context.runtime->blocking_pool(), write);
  if (!saved) co_return fail("the capture was not saved: " + saved.error());
  Json paths = Json::array();
  for (const auto& path : *saved) paths.push_back(path.string());
  co_return paths;
}

}  // namespace

void register_monitor_commands(CommandTable& table) {
  table.add_task("vsp_monitor_start", vsp_monitor_start);
  table.add_task("vsp_monitor_stop", vsp_monitor_stop);
  table.add_task("vsp_monitor_status", vsp_monitor_status);
  table.add_task("vsp_monitor_read", vsp_monitor_read);
  table.add_task("vsp_monitor_save", vsp_monitor_save);
}

}  // namespace movri
