// share and unshare: taps on a pair's side, made and removed by the service.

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

}  // namespace

int share_pair(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto id = pair_id(service, name);
  if (!id) return report_failure(id.error());
  Json args{{"id", *id}, {"read_only", request.read_only}};
  if (request.side) args["side"] = *request.side;
  auto tap = service.call("vsp_share", args);
  if (!tap) return report_failure(tap.error());
  // The link alone on stdout, for a script: LINK=$(movri-vsp-ctl share dev).
  std::printf("%s\n", tap->value("link", "").c_str());
  return exit_ok;
}

int unshare_pair(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto id = pair_id(service, name);
  if (!id) return report_failure(id.error());
  auto removed = service.call("vsp_unshare", Json{{"id", *id}, {"tap", *request.tap}});
  if (!removed) return report_failure(removed.error());
  std::printf("tap %s of %s removed\n", request.tap->c_str(), name.c_str());
  return exit_ok;
}

}  // namespace movri::ctl
