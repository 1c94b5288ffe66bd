/*
 * Derives the names a package has on disk, the final one and the one used while it is incomplete,
 * by text alone without touching the disk.
 */
#include "update/lib/file_name.h"

namespace movri::update {

namespace {

bool is_kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

std::string sanitize_file_name(std::string_view wanted) {
  auto last_separator = wanted.find_last_of("/\\");
  if (last_separator != std::string_view::npos) wanted.remove_prefix(last_separator + 1);

  std::string name;
  for (char c : wanted)
    if (is_kept(c)) name += c;

  // Dots are trimmed after filtering, since dropping characters can expose new ones: "a/ .Setup
  // 1.exe." ends as "Setup1.exe".
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return "movri-update.bin";
  auto last = name.find_last_not_of('.');
  return name.substr(first, last - first + 1);
}

std::filesystem::path partial_path_for(const std::filesystem::path& final_path) {
  std::string name = final_path.filename().string();
  auto dot = name.rfind('.');
  // "app-1.2.zip" gives "app-1.2.part", and ".x" gives ".x.part".
  std::string partial = (dot == std::string::npos || dot == 0) ? name + ".part" : name.substr(0, dot) + ".part";
  if (partial == name) partial += ".part";
  return final_path.parent_path() / partial;
}

}  // namespace movri::update
