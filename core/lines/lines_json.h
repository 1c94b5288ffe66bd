#pragma once
// A pair's lines as the commands answer them:
// {"id","a","b"}, each side {"dtr","rts","break","cts","dsr","dcd","ri","driven","counts"},
// counts {"cts","dsr","rng","dcd","brk"}. cts, dsr, dcd are what the side reads
// (the other side's outputs through the null-modem wiring).

#include "base/json.h"
#include "core/lines/modem_lines.h"

#include <string>

namespace movri {

Json lines_to_json(const std::string& id, const ModemLines& lines);

}  // namespace movri
