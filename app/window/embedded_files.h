#pragma once
// The interface's files, compiled into the program Brotli-compressed. The
// table itself is generated at build time by embed_files_tool from the
// interface build's output folder.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace movri {

struct EmbeddedFile {
  std::string_view path;  // as the page requests it: "/index.html", "/assets/..."
  std::string_view content_type;
  std::size_t size;  // decompressed
  std::span<const std::uint8_t> compressed;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

// The file served at a request path ("/" is the entry page); nullptr if none.
const EmbeddedFile* find_embedded_file(std::string_view path);

Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace movri
