// serve and unserve: a pair's side served to the network by the service.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"

#include <cstdio>

namespace movri::ctl {

namespace {

Result<std::string> pair_id(ServiceClient& service, std::string_view name) {
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return fail(pairs.error());
  return find_pair_id(*pairs, name);
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

int serve_pair(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto id = pair_id(service, name);
  if (!id) return report_failure(id.error());
  auto served = service.call("vsp_serve", Json{{"id", *id},
                                               {"side", optional_text(request.side)},
                                               {"listen", optional_text(request.listen)},
                                               {"mode", request.serve_raw ? "raw" : "rfc2217"}});
  if (!served) return report_failure(served.error());
  std::string mode = served->value("mode", "");
  std::string address = served->value("address", "");
  std::printf("side %s of %s served (%s) at %s\n", served->value("side", "").c_str(), name.c_str(),
              mode == "raw" ? "raw TCP" : "RFC 2217", address.c_str());
  if (mode == "rfc2217") std::printf("  rfc2217://%s\n", address.c_str());
  else std::printf("  tcp://%s\n", address.c_str());
  return exit_ok;
}

int unserve_pair(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto id = pair_id(service, name);
  if (!id) return report_failure(id.error());
  auto stopped = service.call("vsp_unserve", Json{{"id", *id}, {"side", optional_text(request.side)}});
  if (!stopped) return report_failure(stopped.error());
  std::string which = request.side ? "side " + *request.side + " of " + name : name;
  std::printf("%s is no longer served\n", which.c_str());
  return exit_ok;
}

}  // namespace movri::ctl
