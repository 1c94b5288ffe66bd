/*
 * Turns one pair definition into command requests with JSON arguments, listed in the order they
 * are to run. The creation comes first, since the later requests address the pair by the id passed
 * in.
 */
#include "app/vsp/remake_requests.h"

namespace movri {

std::vector<RemakeRequest> remake_requests(const std::string& id, const PairDefinition& definition) {
  std::vector<RemakeRequest> requests;
  Json command = Json::object();
  command["provider"] = std::string(provider_kind_text(definition.provider));
  command["name"] = definition.name ? Json(*definition.name) : Json(nullptr);
  command["port_a"] = nullptr;
  command["port_b"] = definition.address ? Json(*definition.address) : Json(nullptr);
  Json create = Json::object();
  create["command"] = std::move(command);
  requests.push_back({"vsp_create_pair", std::move(create)});
  // A setting that is off or absent adds no request: pacing, a capacity and two taps make five in
  // all, a bare definition only the creation.
  if (definition.pacing) {
    Json args = Json::object();
    args["id"] = id;
    args["on"] = true;
    requests.push_back({"vsp_set_pacing", std::move(args)});
  }
  if (definition.monitor_capacity) {
    Json args = Json::object();
    args["id"] = id;
    args["capacity"] = *definition.monitor_capacity;
    requests.push_back({"vsp_monitor_start", std::move(args)});
  }
  for (const TapDefinition& tap : definition.taps) {
    Json args = Json::object();
    args["id"] = id;
    args["tap"] = tap.id;
    args["side"] = tap.side == LineSide::a ? "a" : "b";
    args["read_only"] = tap.read_only;
    requests.push_back({"vsp_share", std::move(args), false});
  }
  return requests;
}

}  // namespace movri
