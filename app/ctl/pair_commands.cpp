// create, remove, save/unsave and pace: one service command each, by the pair's name.

#include "app/ctl/core_text.h"
#include "app/ctl/ctl_commands.h"
#include "app/ctl/ctl_waits.h"
#include "app/ctl/pair_names.h"

#include <cstdio>

namespace movri::ctl {
namespace {

// Asks for the list anew at each call, so the name is matched against the pairs as they are now.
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

bool lists_id(const Json& pairs, const std::string& id) {
  for (const Json& pair : pairs) {
    if (pair.value("id", "") == id) return true;
  }
  return false;
}

// The saved pairs' entries (each with its "id"), running or not.
Result<Json> saved_pairs(ServiceClient& service) {
  auto saved = service.call("vsp_saved_pairs");
  if (!saved) return fail(saved.error());
  return saved->value("pairs", Json::array());
}

Json both(const Json& running, const Json& saved) {
  Json known = running;
  for (const Json& entry : saved) known.push_back(entry);
  return known;
}

// A saved pair is forgotten with it, so that it does not come back at the
// service's next start; one saved but not running (it could not come back)
// is forgotten alone. The pair goes first: a file that cannot be written
// leaves it saved, but never keeps it running.
Status<> remove_pair(ServiceClient& service, const std::string& name) {
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return fail(pairs.error());
  auto saved = saved_pairs(service);
  if (!saved) return fail(saved.error());
  auto id = find_pair_id(both(*pairs, *saved), name);
  if (!id) return fail(id.error());
  bool running = lists_id(*pairs, *id);
  if (running) {
    auto removed = service.call("vsp_remove_pair", Json{{"id", *id}});
    if (!removed) return fail(removed.error());
  }
  if (!lists_id(*saved, *id)) return Unit{};
  auto forgotten = mark_saved(service, *id, false);
  if (forgotten || !running) return forgotten;
  return fail(english_core_text(forgotten.error()) + " (the pair " + pair_name(*id) +
              " was removed, but stays saved and comes back at the service's next start)");
}

}  // namespace

int report_failure(std::string_view text) {
  std::string shown = english_core_text(text);
  std::fprintf(stderr, "movri-vsp-ctl: %s\n", shown.c_str());
  return exit_failed;
}

int create_pair(ServiceClient& service, const CtlRequest& request) {
  Json command = Json::object();
  command["provider"] = request.remote ? "rfc2217" : request.device ? "device" : "pty";
  command["name"] = request.names.empty() ? Json() : Json(request.names.front());
  command["port_a"] = nullptr;
  command["port_b"] = request.remote ? Json(*request.remote) : Json();
  if (request.device) command["address"] = *request.device;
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
      return report_failure(english_core_text(saved.error()) + " (the pair " + pair_name(id) +
                            " was made, but is not saved)");
    }
  }
  // A remote or device pair has one link; its other side is the server's address or the device.
  std::printf("%s\n", pair->value("port_a", "").c_str());
  if (!request.remote && !request.device) std::printf("%s\n", pair->value("port_b", "").c_str());
  return exit_ok;
}

int remove_pairs(ServiceClient& service, const CtlRequest& request) {
  int status = exit_ok;
  for (const std::string& name : request.names) {
    if (auto removed = remove_pair(service, name); !removed) status = report_failure(removed.error());
  }
  return status;
}

int save_pair(ServiceClient& service, const CtlRequest& request) {
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  // A saved pair the service could not make again runs no more, and is still forgotten by name.
  Json known = *pairs;
  if (request.verb == Verb::unsave) {
    auto saved = saved_pairs(service);
    if (!saved) return report_failure(saved.error());
    known = both(*pairs, *saved);
  }
  auto id = find_pair_id(known, request.names.front());
  if (!id) return report_failure(id.error());
  auto saved = mark_saved(service, *id, request.verb == Verb::save);
  return saved ? exit_ok : report_failure(saved.error());
}

int set_pacing(ServiceClient& service, const CtlRequest& request) {
  auto id = resolve(service, request.names.front());
  if (!id) return report_failure(id.error());
  auto state = service.call("vsp_set_pacing", Json{{"id", *id}, {"on", request.pacing_on}});
  if (!state) return report_failure(state.error());
  // Prints the state the service answered with, not the one asked for.
  std::printf("pacing %s for %s\n", state->value("pacing", false) ? "on" : "off", request.names.front().c_str());
  return exit_ok;
}

}  // namespace movri::ctl
