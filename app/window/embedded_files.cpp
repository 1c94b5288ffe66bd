/*
 * Looks up a requested path in the sorted table of embedded files and unpacks an entry into
 * memory.
 */
#include "app/window/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace movri {

const EmbeddedFile* find_embedded_file(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  auto files = embedded_files();
  // The binary search needs the table in string_view order. It stops at the first path not below
  // the one asked for, hence the equality check.
  auto found = std::lower_bound(files.begin(), files.end(), path,
                                [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  return found != files.end() && found->path == path ? &*found : nullptr;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::string content(file.size, '\0');
  std::size_t decoded_size = content.size();
  auto status = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(content.data()));
  // A stream that decodes to fewer bytes still reports success, so the size is compared as well.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size)
    return fail("the embedded interface file " + std::string(file.path) + " is damaged");
  return content;
}

}  // namespace movri
