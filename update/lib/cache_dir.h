#pragma once
// The folder downloaded packages go to: the user's cache folder
// ($XDG_CACHE_HOME, else the home folder's ".cache"), then the application
// identifier, then "movri-updates".

#include "base/result.h"

#include <filesystem>

namespace movri::update {

// Fails with "unknown path" when no cache folder can be found (no home folder).
Result<std::filesystem::path> download_folder();

// The download folder, made when missing (each missing folder with mode
// 0700). The application's folder and the download folder must be real
// folders of this user, never a link: whoever controls them controls what
// lands under a package's name. The failure is the text for the user,
// "缓存目录不可用: ..." or "创建目录失败: ...".
Result<std::filesystem::path> prepare_download_folder();

}  // namespace movri::update
