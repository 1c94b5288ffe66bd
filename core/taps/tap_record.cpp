/*
 * Copies a tap's record into a flat JSON object, its counters as plain numbers.
 */
#include "core/taps/tap_record.h"

namespace movri {

Json to_json(const TapRecord& record) {
  Json json = Json::object();
  json["id"] = record.id;
  json["pair"] = record.pair;
  json["side"] = record.side;
  json["link"] = record.link;
  json["read_only"] = record.read_only;
  json["bytes_to_tap"] = record.bytes_to_tap;
  json["bytes_from_tap"] = record.bytes_from_tap;
  json["discarded"] = record.discarded;
  json["lost"] = record.lost;
  // The key is present even when nobody owns the lines: it is then null, not left out.
  json["lines_owner"] = record.lines_owner ? Json(*record.lines_owner) : Json(nullptr);
  return json;
}

}  // namespace movri
