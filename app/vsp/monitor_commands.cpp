// The traffic monitor's six commands: vsp_monitor_start, vsp_monitor_hold,
// vsp_monitor_stop, vsp_monitor_status, vsp_monitor_read and vsp_monitor_save.

#include "app/commands/blocking_job.h"
#include "app/commands/command_args.h"
#include "app/vsp/saved_pair_snapshot.h"
#include "app/vsp/vsp_commands.h"
#include "base/free_memory.h"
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
  CommandArgs in(args, "vsp_monitor_start");
  auto id = in.string("id");
  auto capacity = in.optional_integer("capacity");
  if (in.failed()) co_return in.failure();
  // Out of range here means out of range of the ring too, whatever the integer's width.
  std::int64_t wanted = capacity.value_or(TrafficMonitor::default_capacity);
  std::size_t clamped = wanted < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(wanted, INT32_MAX));
  auto status = manager(context).monitor_start(id, clamped);
  if (status) keep_saved_pair_current(manager(context), *context.state->saved_pairs, id);
  co_return answer(std::move(status));
}

// A held monitor is not recording, so a saved pair no longer starts it.
asio::awaitable<CommandResult> vsp_monitor_hold(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_monitor_hold");
  auto id = in.string("id");
  if (in.failed()) co_return in.failure();
  auto status = manager(context).monitor_hold(id);
  if (status) keep_saved_pair_current(manager(context), *context.state->saved_pairs, id);
  co_return answer(std::move(status));
}

asio::awaitable<CommandResult> vsp_monitor_stop(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_monitor_stop");
  auto id = in.string("id");
  if (in.failed()) co_return in.failure();
  auto stopped = manager(context).monitor_stop(id);
  // The ring's own pages went back with it; so go those of the events and
  // reads it fed.
  give_free_memory_back();
  if (stopped) keep_saved_pair_current(manager(context), *context.state->saved_pairs, id);
  co_return answer(std::move(stopped));
}

asio::awaitable<CommandResult> vsp_monitor_status(Json, CommandContext context) {
  auto statuses = manager(context).monitor_status();
  co_return to_json(statuses);
}

asio::awaitable<CommandResult> vsp_monitor_read(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_monitor_read");
  auto id = in.string("id");
  auto from = in.read("from", seq_arg);
  std::int64_t most = in.optional_integer("max_bytes").value_or(default_read_bytes);
  if (most < 1 || most > most_read_bytes) in.refuse("max_bytes", "must be between 1 and 1048576");
  if (in.failed()) co_return in.failure();
  auto slice = manager(context).monitor_read(id, from, static_cast<std::size_t>(most));
  co_return answer(std::move(slice));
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
  CommandArgs in(args, "vsp_monitor_save");
  auto id = in.string("id");
  auto from = in.read("from", seq_arg);
  auto format_text = in.string("format");
  if (in.failed()) co_return in.failure();
  auto format = parse_capture_format(format_text);
  if (!format) in.refuse("format", format.error());
  if (in.failed()) co_return in.failure();

  auto slice = manager(context).monitor_read(id, from, std::numeric_limits<std::size_t>::max());
  if (!slice) co_return fail(slice.error());
  if (slice->slice.chunks.empty()) {
    std::string since = from ? " from " + std::to_string(*from) + " on" : "";
    co_return fail("nothing to save: the traffic monitor of " + id + " holds no traffic" + since);
  }
  // Every file of a save, the user's settings included, is touched on the
  // pool for blocking work: a slow disk, or a FIFO where a file is expected,
  // holds neither the runtime's workers nor the events. Up to 16 MiB of
  // chunks, four times that as text.
  auto write = [stem = capture_stem(id), chunks = std::move(slice->slice.chunks),
                format = *format]() -> Result<std::vector<std::filesystem::path>> {
    auto folder = capture_folder();
    if (!folder) return Failure{folder.error()};
    auto saved = save_capture(*folder, stem, chunks, format);
    if (!saved) return fail("the capture was not saved: " + saved.error());
    return saved;
  };
  auto saved = co_await run_blocking_job(context.runtime->blocking_pool(), write);
  // A whole ring as chunks and as text: up to 80 MiB just freed.
  give_free_memory_back();
  if (!saved) co_return fail(saved.error());
  Json paths = Json::array();
  for (const auto& path : *saved) paths.push_back(path.string());
  co_return paths;
}

}  // namespace

void register_monitor_commands(CommandTable& table) {
  table.add_task("vsp_monitor_start", vsp_monitor_start);
  table.add_task("vsp_monitor_hold", vsp_monitor_hold);
  table.add_task("vsp_monitor_stop", vsp_monitor_stop);
  table.add_task("vsp_monitor_status", vsp_monitor_status);
  table.add_task("vsp_monitor_read", vsp_monitor_read);
  table.add_task("vsp_monitor_save", vsp_monitor_save);
}

}  // namespace movri
