#pragma once
// Names of downloaded packages inside the download folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace movri::update {

// The last path step of a wanted name, reduced to ASCII letters, digits, "-",
// "_" and ".", without leading or trailing dots; "movri-update.bin" when
// nothing is left. The result can never leave the folder it is joined to.
std::string sanitize_file_name(std::string_view wanted);

// Where a package lives until its digest is proven: the final name with its
// extension replaced by "part" ("name.part" for a name without one). A final
// name that already ends in ".part" gets ".part" appended, so that an
// unverified file can never sit under the final name.
std::filesystem::path partial_path_for(const std::filesystem::path& final_path);

}  // namespace movri::update
