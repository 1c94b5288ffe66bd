#pragma once
// Shows a file selected in the user's file manager.

#include "base/result.h"

#include <filesystem>

namespace movri {

// Asks the file manager over the session D-Bus (org.freedesktop.FileManager1
// ShowItems) when one serves that name or can be started for it; otherwise
// opens the file's folder with the desktop opener. Returns once the request is
// handed over, never waiting for the file manager, and gives a bus that does
// not answer two seconds in all before it turns to the opener. file must be absolute.
// The failure is the system's error text when the opener cannot be started.
Status<> show_in_file_manager(const std::filesystem::path& file);

}  // namespace movri
