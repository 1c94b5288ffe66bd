/*
 * Implements the update commands and registers them in the command table. Each handler checks its
 * arguments first and answers with a failure at the first bad one. Checking and downloading are
 * coroutines that hand their blocking work to the runtime's pool and resume with its result, while
 * the platform, reveal and open commands finish within the call. Failures come back as text for
 * the user.
 */
#include "update/desktop.h"

#include "app/command_args.h"
#include "update/desktop/blocking_job.h"
#include "update/desktop/file_manager.h"
#include "update/desktop/opener.h"
#include "update/lib/cache_dir.h"
#include "update/lib/check.h"
#include "update/lib/download.h"
#include "update/lib/file_name.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace movri {

namespace {

using namespace update;

#if defined(__APPLE__)
constexpr const char* platform_key = "mac";
#else
constexpr const char* platform_key = "linux";
#endif

bool is_web_address(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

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
  // The job owns its request, so the work on the pool does not refer to this coroutine's
  // arguments.
  auto job = [request = std::move(request)] { return check_for_update(request); };
  CheckOutcome outcome;
  try {
    outcome = co_await run_blocking_job(context.runtime->blocking_pool(), job);
  } catch (...) {
    // An exception becomes an ordinary outcome, so the caller gets the same JSON form as for other
    // check results; download() answers with a failure instead.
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

  auto folder = prepare_download_folder();
  if (!folder) co_return fail(folder.error());

  // The name is sanitised before joining because operator/ drops the folder when its right-hand
  // side is an absolute path.
  DownloadRequest request{std::move(*url), std::move(*sha256), *folder / sanitize_file_name(*filename)};
  // Only the pointer is captured, so the event sink must outlive the job, which emits progress
  // through it.
  EventSink* events = context.events;
  auto job = [request = std::move(request), events] {
    return download_package(request, [events](const DownloadProgress& progress) {
      events->emit("update:progress", progress_to_json(progress));
    });
  };
  std::string job_failure;
  try {
    auto downloaded = co_await run_blocking_job(context.runtime->blocking_pool(), job);
    // A download that reports its own failure passes its text on unchanged; only exceptions get
    // the prefix added at the end.
    if (!downloaded) co_return fail(downloaded.error());
    co_return Json(downloaded->string());
  } catch (const std::exception& e) {
    job_failure = e.what();
  } catch (...) {
    job_failure = "unknown failure";
  }
  co_return fail("下载任务失败: " + job_failure);
}

CommandResult platform(const Json&, const CommandContext&) { return Json(platform_key); }

asio::awaitable<CommandResult> apply(Json args, CommandContext) {
  auto new_path = string_arg(args, "update_apply", "newPath");
  if (!new_path) co_return fail(new_path.error());
  // A missing newPath is reported as an argument error before this refusal.
  co_return fail("一键更新目前仅 Windows 免安装版;macOS 请下载包解压覆盖旧 .app,Linux 双击 .deb 安装");
}

CommandResult reveal(const Json& args, const CommandContext&) {
  auto path = string_arg(args, "update_reveal", "path");
  if (!path) return fail(path.error());
  // An absolute path never begins with "-", so the opener cannot take it for an option.
  std::error_code error;
  // canonical() needs the file to exist. For a missing one, absolute() puts the current folder in
  // front, so "-x" in /tmp becomes "/tmp/-x"; if that fails too, the root is used.
  std::filesystem::path file = std::filesystem::canonical(*path, error);
  if (error) file = std::filesystem::absolute(*path, error);
  if (error) file = std::filesystem::path("/") / *path;
  auto shown = show_in_file_manager(file);
  if (!shown) return fail("打开目录失败: " + shown.error());
  return Json();
}

CommandResult open(const Json& args, const CommandContext&) {
  auto url = string_arg(args, "update_open", "url");
  if (!url) return fail(url.error());
  if (!is_web_address(*url)) return fail("非法链接: " + *url);
  auto started = start_desktop_opener(*url);
  if (!started) return fail("打开链接失败: " + started.error());
  return Json();
}

}  // namespace

void register_update_commands(CommandTable& table) {
  // Coroutine handlers go in through add_task and plain functions through add_inline, so changing
  // a handler's form means changing its registration.
  table.add_task("update_check", check);
  table.add_inline("update_platform", platform);
  table.add_task("update_download", download);
  table.add_task("update_apply", apply);
  table.add_inline("update_reveal", reveal);
  table.add_inline("update_open", open);
}

}  // namespace movri
