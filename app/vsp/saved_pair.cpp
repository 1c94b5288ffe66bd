/*
 * Converts a saved pair to and from its JSON entry and into the request that creates it again.
 * Reading is strict about what identifies a pair and lenient about its settings, which fall back
 * to off.
 */
#include "app/vsp/saved_pair.h"

namespace movri {

// A saved remote pair comes back whether or not its server answers yet, as a
// port that was lost does: its link is there for its program at once.
CreatePairRequest SavedPair::create_request() const { return {provider, name, std::nullopt, address, false}; }

Json to_json(const SavedPair& pair) {
  Json entry = Json::object();
  entry["id"] = pair.id;
  entry["provider"] = std::string(provider_kind_text(pair.provider));
  entry["name"] = pair.name;
  entry["address"] = pair.address ? Json(*pair.address) : Json(nullptr);
  entry["pacing"] = pair.pacing;
  entry["monitor_capacity"] = pair.monitor_capacity ? Json(*pair.monitor_capacity) : Json(nullptr);
  return entry;
}

// A failure here makes the whole file count as unreadable, not just this entry, so a new check can
// cost the user every saved pair.
Result<SavedPair> saved_pair_from_json(const Json& entry) {
  if (!entry.is_object()) return fail("a saved pair is not an object");
  // Gives a pointer into entry, or null when the member is absent or not a string.
  auto text = [&](const char* key) -> const Json* {
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? &*found : nullptr;
  };
  if (!text("id") || !text("provider") || !text("name")) return fail("a saved pair lacks its id, provider or name");
  auto provider = parse_provider_kind(text("provider")->get<std::string>());
  // Only PTY and remote pairs are ever snapshotted, so a com0com entry is refused like an unknown
  // one.
  if (!provider || *provider == ProviderKind::com0com) return fail("a saved pair has an unknown provider");
  SavedPair pair{text("id")->get<std::string>(), *provider, text("name")->get<std::string>(), std::nullopt, false,
                 std::nullopt};
  std::string prefix(*provider == ProviderKind::rfc2217 ? remote_id_prefix : pty_id_prefix);
  // The pair is created from its name but looked up by its id, so the two must agree.
  if (pair.id != prefix + pair.name) return fail("a saved pair's id does not match its name: " + pair.id);
  if (pair.provider == ProviderKind::rfc2217) {
    if (!text("address")) return fail("the saved remote pair " + pair.id + " has no address");
    pair.address = text("address")->get<std::string>();
  }
  if (auto pacing = entry.find("pacing"); pacing != entry.end() && pacing->is_boolean()) pair.pacing = *pacing;
  // A negative or fractional capacity, such as -1 or 4096.0, is not an unsigned number and leaves
  // the monitor off.
  if (auto capacity = entry.find("monitor_capacity"); capacity != entry.end() && capacity->is_number_unsigned())
    pair.monitor_capacity = capacity->get<std::size_t>();
  return pair;
}

}  // namespace movri
