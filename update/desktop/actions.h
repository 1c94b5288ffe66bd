#pragma once
// What the update panel asks of the desktop, as plain functions: the
// platform's name, showing a file, opening a web page, and the one-click
// apply this build does not offer. Each failure is the text the user sees.

#include "base/result.h"

#include <string>

namespace movri::update {

// "linux" on Linux, "mac" on macOS: the key of this platform's package.
const char* platform_key();

// Shows path selected in the file manager (or opens its folder).
Status<> reveal_in_file_manager(const std::string& path);

// Hands an http(s) address to the desktop's opener; anything else is refused.
Status<> open_web_address(const std::string& url);

// One-click apply exists only in the Windows portable build: always refused.
Status<> apply_update(const std::string& new_path);

}  // namespace movri::update
