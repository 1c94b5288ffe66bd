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

// The arguments are taken by value because the coroutine can suspend, and a reference might not
// outlive the caller. All members are read first, then failed() is asked once for the lot.
asio::awaitable<CommandResult> check(Json args, CommandContext context) {
  CommandArgs in(args, "update_check");
  CheckRequest request{in.optional_string("base"), in.string("product"), in.string("channel"), in.string("current")};
  if (in.failed()) co_return in.failure();

  auto job = [request = std::move(request)] { return check_for_update(request); };
  CheckOutcome outcome;
  try {
    outcome = co_await run_blocking_job(context.runtime->blocking_pool(), job);
  } catch (...) {
    // A job that throws still gives an ordinary check outcome, not a command error, so the client
    // handles it like any other result.
    outcome = Invalid{"升级检查任务失败"};
  }
  co_return outcome_to_json(outcome);
}

// Failures take two routes. An error returned by download_into_cache is passed on unchanged; an
// exception from the job gets the prefix added at the end.
asio::awaitable<CommandResult> download(Json args, CommandContext context) {
  CommandArgs in(args, "update_download");
  auto url = in.string("url");
  auto sha256 = in.string("sha256");
  auto filename = in.string("filename");
  if (in.failed()) co_return in.failure();

  // Only the pointer goes into the job, and progress is emitted through it while the download
  // runs, so the sink must outlive the job.
  EventSink* events = context.events;
  auto job = [url = std::move(url), sha256 = std::move(sha256), filename = std::move(filename), events] {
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
    // The text is copied because the exception ends with its handler, before the answer is built.
    job_failure = e.what();
  } catch (...) {
    job_failure = "unknown failure";
  }
  co_return fail("下载任务失败: " + job_failure);
}

CommandResult platform(const Json&, const CommandContext&) { return Json(platform_key()); }

// Calls apply_update directly rather than through the blocking pool, so the thread running this
// coroutine is held until it returns.
asio::awaitable<CommandResult> apply(Json args, CommandContext) {
  CommandArgs in(args, "update_apply");
  auto new_path = in.string("newPath");
  if (in.failed()) co_return in.failure();
  auto applied = apply_update(new_path);
  co_return answer(std::move(applied));
}

CommandResult reveal(const Json& args, const CommandContext&) {
  CommandArgs in(args, "update_reveal");
  auto path = in.string("path");
  if (in.failed()) return in.failure();
  return answer(reveal_in_file_manager(path));
}

CommandResult open(const Json& args, const CommandContext&) {
  CommandArgs in(args, "update_open");
  auto url = in.string("url");
  if (in.failed()) return in.failure();
  return answer(open_web_address(url));
}

}  // namespace

void register_update_commands(CommandTable& table) {
  // They wait on the network, a download for minutes: a client's other requests do not wait for them.
  table.add_task("update_check", check, Turn::beside);
  // Plain functions that return a finished result are added inline; the coroutines are added as
  // tasks.
  table.add_inline("update_platform", platform);
  // Running beside other requests lets a second download start during the first, so two can meet
  // over the same partial file.
  table.add_task("update_download", download, Turn::beside);
  table.add_task("update_apply", apply);
  table.add_inline("update_reveal", reveal);
  table.add_inline("update_open", open);
}

}  // namespace movri
