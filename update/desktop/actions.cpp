/*
 * Offers the desktop actions of the update panel as plain functions that return a status.
 * Revealing makes the path absolute before handing it to the file manager, and opening checks the
 * address before starting the opener; both prefix the underlying error text.
 */
#include "update/desktop/actions.h"

#include "update/desktop/file_manager.h"
#include "update/desktop/opener.h"

#include <filesystem>
#include <system_error>

namespace movri::update {

namespace {

bool is_web_address(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

const char* platform_key() {
#if defined(__APPLE__)
  return "mac";
#else
  return "linux";
#endif
}

Status<> reveal_in_file_manager(const std::string& path) {
  // An absolute path never begins with "-", so the opener cannot take it for an option.
  std::error_code error;
  // Resolves symbolic links but fails for a missing file; the fallbacks below still give an
  // absolute path, which show_in_file_manager requires.
  std::filesystem::path file = std::filesystem::canonical(path, error);
  if (error) file = std::filesystem::absolute(path, error);
  if (error) file = std::filesystem::path("/") / path;
  auto shown = show_in_file_manager(file);
  if (!shown) return fail("打开目录失败: " + shown.error());
  return Unit{};
}

Status<> open_web_address(const std::string& url) {
  if (!is_web_address(url)) return fail("非法链接: " + url);
  auto started = start_desktop_opener(url);
  if (!started) return fail("打开链接失败: " + started.error());
  return Unit{};
}

Status<> apply_update(const std::string&) {
  return fail("一键更新目前仅 Windows 免安装版;macOS 请下载包解压覆盖旧 .app,Linux 双击 .deb 安装");
}

}  // namespace movri::update
