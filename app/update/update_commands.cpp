// The update_ commands decode their arguments and call the updater; the
// network and file work runs on the pool for blocking work.

#include "app/update/update_commands.h"

#include "app/commands/blocking_job.h"
#include "app/commands/command_args.h"
#include "update/desktop/actions.h"
#include "update/desktop/download_entry.h"
#include "update/lib/check.h"

#include <exception>

namespace movri {

namespace {

using namespace update;

asio::awaitable<CommandResult> check(Json args, CommandContext context) {
  constexpr const char* command = "update_check";
  auto base = optional_string_arg(args, command, "base");
  if (!base) co_return fail(base.error());
  auto product = string_arg(args, command, "product");
  if (!product) co_return fail(product.error());
  auto channel = string_arg(args, command, "channel");
  if (!channel) co_return fail(channel.error());
  auto current = string_arg(args, command, "current");
  if (!current) co_return fail(current.error());

  CheckRequest request{std::move(*base), std::move(*product), std::move(*channel), std::move(*current)};
  auto job = [request = std::move(request)] { return check_for_update(request); };
  CheckOutcome outcome;
  try {
    outcome = co_await run_blocking_job(context.runtime->blocking_pool(), job);
  } catch (...) {
    outcome = Invalid{"升级检查任务失败"};
  }
  co_return outcome_to_json(outcome);
}

asio::awaitable<CommandResult> download(Json args, CommandContext context) {
  constexpr const char* command = "update_download";
  auto url = string_arg(args, command, "url");
  if (!url) co_return fail(url.error());
  auto sha256 = string_arg(args, command, "sha256");
  if (!sha256) co_return fail(sha256.error());
  auto filename = string_arg(args, command, "filename");
  if (!filename) co_return fail(filename.error());

  EventSink* events = context.events;
  auto job = [url = std::move(*url), sha256 = std::move(*sha256), filename = std::move(*filename), events] {
    return download_into_cache(url, sha256, filename, [events](const DownloadProgress& progress) {
      events->emit("update:progress", progress_to_json(progress));
    });
  };
  std::string job_failure;
  try {
    auto downloaded = co_await run_blocking_job(context.runtime->blocking_pool(), job);
    if (!downloaded) co_return fail(downloaded.error());
    co_return Json(downloaded->string());
  } catch (const std::exception& e) {
    job_failure = e.what();
  } catch (...) {
    job_failure = "unknown failure";
  }
  co_return fail("下载任务失败: " + job_failure);
}

CommandResult platform(const Json&, const CommandContext&) { return Json(platform_key()); }

asio::awaitable<CommandResult> apply(Json args, CommandContext) {
  auto new_path = string_arg(args, "update_apply", "newPath");
  if (!new_path) co_return fail(new_path.error());
  auto applied = apply_update(*new_path);
  if (!applied) co_return fail(applied.error());
  co_return Json();
}

CommandResult reveal(const Json& args, const CommandContext&) {
  auto path = string_arg(args, "update_reveal", "path");
  if (!path) return fail(path.error());
  auto shown = reveal_in_file_manager(*path);
  if (!shown) return fail(shown.error());
  return Json();
}

CommandResult open(const Json& args, const CommandContext&) {
  auto url = string_arg(args, "update_open", "url");
  if (!url) return fail(url.error());
  auto started = open_web_address(*url);
  if (!started) return fail(started.error());
  return Json();
}

}  // namespace

void register_update_commands(CommandTable& table) {
  table.add_task("update_check", check);
  table.add_inline("update_platform", platform);
  table.add_task("update_download", download);
  table.add_task("update_apply", apply);
  table.add_inline("update_reveal", reveal);
  table.add_inline("update_open", open);
}

}  // namespace movri
