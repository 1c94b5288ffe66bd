// create, remove, save/unsave and pace: one service command each, by the pair's name.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/ctl_waits.h"
#include "app/ctl/pair_names.h"

#include <cstdio>

namespace movri::ctl {
namespace {

Result<std::string> resolve(ServiceClient& service, std::string_view name) {
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return fail(pairs.error());
  return find_pair_id(*pairs, name);
}

Status<> mark_saved(ServiceClient& service, const std::string& id, bool saved) {
  auto answer = service.call("vsp_save_pair", Json{{"id", id}, {"saved", saved}});
  if (!answer) return fail(answer.error());
  return Unit{};
}

}  // namespace

int report_failure(std::string_view text) {
  std::fprintf(stderr, "movri-vsp-ctl: %.*s\n", static_cast<int>(text.size()), text.data());
  return exit_failed;
}

int create_pair(ServiceClient& service, const CtlRequest& request) {
  Json command = Json::object();
  command["provider"] = request.remote ? "rfc2217" : "pty";
  command["name"] = request.names.empty() ? Json() : Json(request.names.front());
  command["port_a"] = nullptr;
  command["port_b"] = request.remote ? Json(*request.remote) : Json();
  // A create written to a service that does not answer would be made when it
  // answers again, for nobody: nothing is asked before it answers.
  if (auto answers = service.call("vsp_list_pairs"); !answers)
    return report_failure(answers.error() + (service.timed_out() ? "; nothing was made" : ""));
  auto wait = service.answer_wait() + (request.remote ? remote_connect_wait : std::chrono::milliseconds(0));
  auto pair = service.call("vsp_create_pair", Json{{"command", command}}, wait);
  if (!pair) {
    return report_failure(pair.error() +
                          (service.timed_out() ? "; the pair may still be made: see 'movri-vsp-ctl list'" : ""));
  }
  std::string id = pair->value("id", "");
  if (request.save) {
    if (auto saved = mark_saved(service, id, true); !saved) {
      return report_failure(saved.error() + " (the pair " + pair_name(id) + " was made, but is not saved)");
    }
  }
  // A remote pair has one link; its other side is the server's address.
  std::printf("%s\n", pair->value("port_a", "").c_str());
  if (!request.remote) std::printf("%s\n", pair->value("port_b", "").c_str());
  return exit_ok;
}

int remove_pairs(ServiceClient& service, const CtlRequest& request) {
  int status = exit_ok;
  for (const std::string& name : request.names) {
    auto id = resolve(service, name);
    auto removed = id ? service.call("vsp_remove_pair", Json{{"id", *id}}) : Result<Json>(fail(id.error()));
    if (!removed) status = report_failure(removed.error());
  }
  return status;
}

int save_pair(ServiceClient& service, const CtlRequest& request) {
  auto id = resolve(service, request.names.front());
  // A saved pair the service could not make again runs no more, and is still forgotten by name.
  if (!id && request.verb == Verb::unsave) {
    auto saved = service.call("vsp_saved_pairs");
    if (!saved) return report_failure(saved.error());
    id = find_pair_id(saved->value("pairs", Json::array()), request.names.front());
  }
  if (!id) return report_failure(id.error());
  auto saved = mark_saved(service, *id, request.verb == Verb::save);
  return saved ? exit_ok : report_failure(saved.error());
}

int set_pacing(ServiceClient& service, const CtlRequest& request) {
  auto id = resolve(service, request.names.front());
  if (!id) return report_failure(id.error());
  auto state = service.call("vsp_set_pacing", Json{{"id", *id}, {"on", request.pacing_on}});
  if (!state) return report_failure(state.error());
  std::printf("pacing %s for %s\n", state->value("pacing", false) ? "on" : "off", request.names.front().c_str());
  return exit_ok;
}

}  // namespace movri::ctl
