#pragma once
// The release manifest the release server publishes for one product and
// channel, and the package files it lists per platform.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace movri::update {

struct UpdateFile {
  std::string url;
  std::optional<std::string> md5;     // carried, never checked
  std::optional<std::string> sha256;  // what the download verifies
  std::optional<std::uint64_t> size;  // carried, never checked

  bool operator==(const UpdateFile&) const = default;
};

struct Manifest {
  std::string version;
  std::optional<std::string> pub_date;
  std::optional<std::string> note;
  std::map<std::string, UpdateFile> files;  // by platform key

  bool operator==(const Manifest&) const = default;
};

// Reads a manifest from JSON text; white space around the object is allowed,
// anything else is not. Unknown keys are ignored; a known key given twice, a
// missing required key, a value of the wrong type or nesting deeper than 64
// levels is an error, whose text is the reader's description (with the
// position where the JSON was malformed).
Result<Manifest> read_manifest(std::string_view text);

// Every field in record order, absent values as null, the date as "pubDate".
nlohmann::ordered_json manifest_to_json(const Manifest& manifest);

}  // namespace movri::update
