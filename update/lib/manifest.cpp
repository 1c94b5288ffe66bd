/*
 * Turns manifest text into a Manifest and a Manifest back into JSON. read_manifest parses with a
 * RepeatedFieldWatch listening, turns away a document in which the watch saw a repeat, and then
 * takes the fields out one at a time through the typed readers, where the first failure ends the
 * read. manifest_to_json writes absent values as null, which the optional readers take as absent
 * again, so its output can be read back.
 */
#include "update/lib/manifest.h"

#include "update/lib/json_text.h"

#include <set>
#include <vector>

namespace movri::update {

using nlohmann::json;

namespace {

// "pub_date" is not listed because note_field turns it into "pubDate" before looking here.
constexpr std::string_view manifest_fields[] = {"version", "pubDate", "note", "files"};
constexpr std::string_view file_fields[] = {"url", "md5", "sha256", "size"};

template <std::size_t N>
bool is_one_of(std::string_view key, const std::string_view (&names)[N]) {
  for (auto name : names)
    if (key == name) return true;
  return false;
}

// The parsed document keeps only the last of two equal keys, so a known field
// given twice must be caught while parsing. This watches the manifest object
// and each file object under "files"; keys of any other object may repeat
// (a platform key given twice keeps its last entry).
class RepeatedFieldWatch {
 public:
  // frames_ is a stack with one entry per open object or array, and next_key_ is the last key
  // whose value has not begun. The reader's starts and ends are balanced, so pop_back always finds
  // the frame that its start pushed.
  void operator()(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        frames_.push_back({event == json::parse_event_t::object_start, next_key_, {}});
        // Elements of an array have no key of their own; without this they would be filed under
        // the name of the array.
        next_key_.clear();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case json::parse_event_t::key:
        next_key_ = parsed.get<std::string>();
        note_field(next_key_);
        break;
      case json::parse_event_t::value:
        next_key_.clear();
        break;
    }
  }

  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  struct Frame {
    bool is_object;
    std::string key_in_parent;
    std::set<std::string, std::less<>> fields;
  };

  bool in_manifest() const { return frames_.size() == 1 && frames_[0].is_object; }
  // In {"files": {"linux": {"url": "x"}}} the key "url" arrives with three frames open: the
  // document, "files" and "linux". The platform key itself arrives with two, so it is not looked
  // at.
  bool in_file() const {
    return frames_.size() == 3 && frames_[0].is_object && frames_[1].is_object &&
           frames_[1].key_in_parent == "files" && frames_[2].is_object;
  }

  // Each frame has its own set, so "url" under two platforms does not clash. "pubDate" followed by
  // "pub_date" does: both go in as "pubDate", and the second insertion fails. Only the first
  // repeat is kept for the message.
  void note_field(std::string_view key) {
    // "pub_date" is another spelling of the same field.
    std::string_view field = key == "pub_date" ? "pubDate" : key;
    bool known = (in_manifest() && is_one_of(field, manifest_fields)) || (in_file() && is_one_of(field, file_fields));
    if (!known || repeated_) return;
    if (!frames_.back().fields.emplace(field).second) repeated_ = std::string(field);
  }

  std::vector<Frame> frames_;
  std::string next_key_;
  std::optional<std::string> repeated_;
};

// Each reader fails with a description naming the field.
Result<std::string> required_text(const json& object, std::string_view owner, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return fail("missing field \"" + std::string(key) + "\" in " + std::string(owner));
  if (!found->is_string())
    return fail("field \"" + std::string(key) + "\" in " + std::string(owner) + " must be a string");
  return found->get<std::string>();
}

// Null counts as absent; a value of any other type is an error rather than being dropped.
Result<std::optional<std::string>> optional_text(const json& object, std::string_view owner, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string())
    return fail("field \"" + std::string(key) + "\" in " + std::string(owner) + " must be a string or null");
  return std::optional<std::string>{found->get<std::string>()};
}

// The parser stores non-negative integers as unsigned, up to 18446744073709551615. One more than
// that becomes a floating-point number and is refused, as are 1.5 and -1.
Result<std::optional<std::uint64_t>> optional_size(const json& object, std::string_view owner, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::uint64_t>{};
  if (found->is_number_unsigned()) return std::optional<std::uint64_t>{found->get<std::uint64_t>()};
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return std::optional<std::uint64_t>{static_cast<std::uint64_t>(found->get<std::int64_t>())};
  return fail("field \"" + std::string(key) + "\" in " + std::string(owner) +
              " must be an unsigned 64-bit integer or null");
}

// The platform goes into owner so that a failure tells which entry is wrong. Only "url" is
// required.
Result<UpdateFile> read_file_entry(const json& value, const std::string& platform) {
  std::string owner = "files entry \"" + platform + "\"";
  if (!value.is_object()) return fail(owner + " must be an object");
  auto url = required_text(value, owner, "url");
  if (!url) return fail(url.error());
  auto md5 = optional_text(value, owner, "md5");
  if (!md5) return fail(md5.error());
  auto sha256 = optional_text(value, owner, "sha256");
  if (!sha256) return fail(sha256.error());
  auto size = optional_size(value, owner, "size");
  if (!size) return fail(size.error());
  return UpdateFile{std::move(*url), std::move(*md5), std::move(*sha256), *size};
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) {
  RepeatedFieldWatch watch;
  // std::function copies what it is given. std::ref makes the events reach this watch, so that
  // repeated() below sees what was noted; a copy would leave it empty.
  auto parsed = read_json(text, std::ref(watch));
  if (!parsed) return fail(parsed.error());
  const json& document = *parsed;
  if (watch.repeated()) return fail("duplicate field \"" + *watch.repeated() + "\"");
  if (!document.is_object()) return fail("the manifest must be a JSON object");

  const std::string owner = "manifest";
  auto version = required_text(document, owner, "version");
  if (!version) return fail(version.error());
  // The two spellings cannot both be here, since the watch has already refused that. The one found
  // is passed on, so an error names the key as the manifest wrote it.
  auto pub_date = optional_text(document, owner, document.contains("pub_date") ? "pub_date" : "pubDate");
  if (!pub_date) return fail(pub_date.error());
  auto note = optional_text(document, owner, "note");
  if (!note) return fail(note.error());

  Manifest manifest{std::move(*version), std::move(*pub_date), std::move(*note), {}};
  // A manifest without "files" gives an empty map, but "files": null is refused, unlike null in
  // the optional fields.
  auto files = document.find("files");
  if (files != document.end()) {
    if (!files->is_object()) return fail("field \"files\" in manifest must be an object");
    for (const auto& [platform, entry] : files->items()) {
      auto file = read_file_entry(entry, platform);
      if (!file) return fail(file.error());
      manifest.files.emplace(platform, std::move(*file));
    }
  }
  return manifest;
}

nlohmann::ordered_json manifest_to_json(const Manifest& manifest) {
  auto optional = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
  // Starts as an empty object because a default-made value is null, and read_manifest would refuse
  // that for "files".
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [platform, file] : manifest.files) {
    files[platform] = {{"url", file.url},
                       {"md5", optional(file.md5)},
                       {"sha256", optional(file.sha256)},
                       {"size", optional(file.size)}};
  }
  return {{"version", manifest.version},
          {"pubDate", optional(manifest.pub_date)},
          {"note", optional(manifest.note)},
          {"files", std::move(files)}};
}

}  // namespace movri::update
