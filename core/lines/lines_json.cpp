/*
 * Turns one copy of both sides' lines into an ordered JSON object, so the order of the assignments
 * is the order of the answer.
 */
#include "core/lines/lines_json.h"

#include <sys/ioctl.h>

namespace movri {
namespace {

Json side_json(const ModemLines& lines, LineSide side) {
  const SideLines& own = lines[side];
  // Inputs come from modem_bits, not from own: with only b's DTR up, a answers dsr and dcd true
  // and dtr false.
  int bits = modem_bits(lines, side);
  Json json = Json::object();
  json["dtr"] = own.dtr;
  json["rts"] = own.rts;
  json["break"] = own.brk;
  json["cts"] = (bits & TIOCM_CTS) != 0;
  json["dsr"] = (bits & TIOCM_DSR) != 0;
  json["dcd"] = (bits & TIOCM_CAR) != 0;
  json["ri"] = own.ri;
  json["driven"] = own.driven;
  Json counts = Json::object();
  counts["cts"] = own.counts.cts;
  counts["dsr"] = own.counts.dsr;
  counts["rng"] = own.counts.rng;
  counts["dcd"] = own.counts.dcd;
  counts["brk"] = own.counts.brk;
  json["counts"] = std::move(counts);
  return json;
}

}  // namespace

Json lines_to_json(const std::string& id, const ModemLines& lines) {
  Json json = Json::object();
  json["id"] = id;
  json["a"] = side_json(lines, LineSide::a);
  json["b"] = side_json(lines, LineSide::b);
  return json;
}

}  // namespace movri
