/*
 * Builds the serial state of a pair and writes it as JSON.
 */
#include "core/pty/serial_state.h"

namespace movri {

SerialState make_serial_state(std::string id, std::optional<LineSettings> a, std::optional<LineSettings> b,
                              bool pacing) {
  // The values are positional and must follow the member order of SerialState. With one side
  // absent, mismatch stays empty, which therefore does not prove that the sides agree.
  SerialState state{std::move(id), std::move(a), std::move(b), {}, pacing, false, {}};
  if (state.a && state.b) state.mismatch = line_mismatch(*state.a, *state.b);
  return state;
}

Json to_json(const SerialState& state) {
  Json json = Json::object();
  json["id"] = state.id;
  json["a"] = state.a ? to_json(*state.a) : Json(nullptr);
  json["b"] = state.b ? to_json(*state.b) : Json(nullptr);
  json["mismatch"] = state.mismatch;
  json["pacing"] = state.pacing;
  if (state.remote) {
    json["remote"] = true;
    json["refused"] = state.refused;
  }
  return json;
}

}  // namespace movri
