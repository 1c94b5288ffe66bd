/*
 * Converts a saved pair between its JSON entry, its struct and the definition a pair is made from.
 * Reading is the strict side: saved_pair_from_json stops at the first thing wrong and returns the
 * reason, and fills the pair in as members pass. Writing checks nothing, so a SavedPair must
 * already keep those rules for its entry to be readable again.
 */
#include "app/vsp/saved_pair.h"

namespace movri {

namespace {

// Whether each tap's name is one its pair gives is for the pair to say when
// it makes the tap again.
Result<std::vector<SavedTap>> saved_taps_from_json(const Json& taps) {
  if (!taps.is_array()) return fail("\"taps\" is not a list");
  std::vector<SavedTap> read;
  for (const Json& tap : taps) {
    // Taps are counted from 1 in the error text: with two already read, the next is "tap 3".
    std::string at = "tap " + std::to_string(read.size() + 1) + " of \"taps\"";
    if (!tap.is_object()) return fail(at + " is not an object");
    auto id = tap.find("id");
    if (id == tap.end() || !id->is_string() || id->get<std::string>().empty()) return fail(at + " has no \"id\" text");
    auto side = tap.find("side");
    if (side == tap.end() || !side->is_string() || (*side != "a" && *side != "b"))
      return fail(at + ": \"side\" is not \"a\" or \"b\"");
    // Leaving read_only out means false, but a null is present and is not a boolean, so it is
    // refused.
    auto read_only = tap.find("read_only");
    if (read_only != tap.end() && !read_only->is_boolean()) return fail(at + ": \"read_only\" is not true or false");
    read.push_back(SavedTap{id->get<std::string>(), *side == "a" ? LineSide::a : LineSide::b,
                            read_only != tap.end() && read_only->get<bool>()});
  }
  return read;
}

}  // namespace

// A saved remote pair comes back whether or not its server answers yet, as a
// port that was lost does: its link is there for its program at once.
PairDefinition SavedPair::definition() const {
  return PairDefinition{provider, name, address, pacing, monitor_capacity, false, taps};
}

// A definition without a name is kept with an empty one, and definition() then gives back an empty
// name, not an absent one.
SavedPair SavedPair::of(std::string id, const PairDefinition& definition) {
  return SavedPair{std::move(id), definition.provider, definition.name.value_or(""), definition.address, definition.pacing,
                   definition.monitor_capacity, definition.taps};
}

Json to_json(const SavedPair& pair) {
  Json entry = Json::object();
  entry["id"] = pair.id;
  entry["provider"] = std::string(provider_kind_text(pair.provider));
  entry["name"] = pair.name;
  entry["address"] = pair.address ? Json(*pair.address) : Json(nullptr);
  entry["pacing"] = pair.pacing;
  entry["monitor_capacity"] = pair.monitor_capacity ? Json(*pair.monitor_capacity) : Json(nullptr);
  if (!pair.taps.empty()) {
    Json taps = Json::array();
    for (const SavedTap& tap : pair.taps)
      taps.push_back(Json{{"id", tap.id}, {"side", tap.side == LineSide::a ? "a" : "b"}, {"read_only", tap.read_only}});
    entry["taps"] = std::move(taps);
  }
  return entry;
}

Result<SavedPair> saved_pair_from_json(const Json& entry) {
  if (!entry.is_object()) return fail("it is not an object");
  // Tells a missing member (a null pointer) from one whose value is JSON null: pacing may be
  // missing but not null, monitor_capacity may be either. The pointer reaches into entry and
  // copies nothing.
  auto member = [&](const char* key) -> const Json* {
    auto found = entry.find(key);
    return found != entry.end() ? &*found : nullptr;
  };
  auto quoted = [](std::string_view key) { return "\"" + std::string(key) + "\""; };
  auto text = [&](const char* key) -> Result<std::string> {
    const Json* value = member(key);
    if (!value) return fail(quoted(key) + " is missing");
    if (!value->is_string()) return fail(quoted(key) + " is not text");
    return value->get<std::string>();
  };
  auto id = text("id");
  if (!id) return fail(id.error());
  auto provider_text = text("provider");
  if (!provider_text) return fail(provider_text.error());
  auto name = text("name");
  if (!name) return fail(name.error());
  auto provider = parse_provider_kind(*provider_text);
  // com0com is refused here even if the parser accepts it; the address rules below cover the three
  // kinds the message names.
  if (!provider || *provider == ProviderKind::com0com) return fail("\"provider\" is neither \"pty\", \"rfc2217\" nor \"device\"");
  SavedPair pair{*id, *provider, *name, std::nullopt, false, std::nullopt, {}};

  std::string made_id = pair_id(*provider, pair.name);
  // A name changed in the file without its id is refused here; otherwise the entry would stand
  // under one id and its pair be made under another.
  if (pair.id != made_id) return fail("\"id\" is not " + quoted(made_id) + ", the id its provider and name make");
  const Json* address = member("address");
  if (address && !address->is_null() && !address->is_string()) return fail("\"address\" is not text");
  // Null counts as no address, which is how to_json writes an absent one; an empty text counts as
  // an address.
  bool has_address = address && address->is_string();
  if (pair.provider == ProviderKind::rfc2217 && !has_address) return fail("\"address\" is missing: a remote pair needs one");
  if (pair.provider == ProviderKind::device && !has_address) return fail("\"address\" is missing: a device pair needs its device's path");
  if (pair.provider == ProviderKind::pty && has_address) return fail("\"address\" is set, but a pty pair has none");
  if (has_address) pair.address = address->get<std::string>();
  if (const Json* pacing = member("pacing")) {
    if (!pacing->is_boolean()) return fail("\"pacing\" is not true or false");
    pair.pacing = pacing->get<bool>();
  }
  if (const Json* capacity = member("monitor_capacity"); capacity && !capacity->is_null()) {
    // Refuses -1 and 4096.0 alike. A 0 passes and is kept as a set capacity, not as off.
    if (!capacity->is_number_unsigned())
      return fail("\"monitor_capacity\" is neither a whole number of bytes nor null");
    pair.monitor_capacity = capacity->get<std::size_t>();
  }
  if (const Json* taps = member("taps")) {
    auto taken = saved_taps_from_json(*taps);
    if (!taken) return fail(taken.error());
    pair.taps = std::move(*taken);
  }
  return pair;
}

}  // namespace movri
