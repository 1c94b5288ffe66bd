#include "app/vsp/remake_requests.h"

namespace movri {

std::vector<RemakeRequest> remake_requests(const std::string& id, const PairSpec& spec) {
  std::vector<RemakeRequest> requests;
  Json command = Json::object();
  command["provider"] = std::string(provider_kind_text(spec.provider));
  command["name"] = spec.name ? Json(*spec.name) : Json(nullptr);
  command["port_a"] = nullptr;
  command["port_b"] = spec.address ? Json(*spec.address) : Json(nullptr);
  Json create = Json::object();
  create["command"] = std::move(command);
  requests.push_back({"vsp_create_pair", std::move(create)});
  if (spec.pacing) {
    Json args = Json::object();
    args["id"] = id;
    args["on"] = true;
    requests.push_back({"vsp_set_pacing", std::move(args)});
  }
  if (spec.monitor_capacity) {
    Json args = Json::object();
    args["id"] = id;
    args["capacity"] = *spec.monitor_capacity;
    requests.push_back({"vsp_monitor_start", std::move(args)});
  }
  return requests;
}

}  // namespace movri
