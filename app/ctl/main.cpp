// movri-vsp-ctl: Movri VSP's pairs from a shell. Every command but run speaks
// to the service over its control socket; run links the core itself.

#include "app/config.h"
#include "app/service_link/service_address.h"
#include "app/ctl/ctl_args.h"
#include "app/ctl/ctl_commands.h"
#include "app/ctl/ctl_help.h"
#include "base/json.h"
#include "app/ctl/ctl_waits.h"

#include <cstdio>
#include <exception>

namespace movri::ctl {
namespace {

// For arguments that could not be parsed; failures after that go through report_failure and its
// exit status.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "movri-vsp-ctl: %s\nTry 'movri-vsp-ctl --help' for more information.\n", text.c_str());
  return exit_usage;
}

int through_service(const CtlRequest& request) {
  auto path = service_socket_path();
  if (!path) return report_failure(path.error());
  auto socket = connect_service_socket(*path, answer_wait());
  if (!socket) {
    return report_failure(socket.error().not_running ? service_not_running_text(*path) : socket.error().text);
  }
  ServiceClient service(std::move(*socket), answer_wait());
  switch (request.verb) {
    case Verb::list:
      return list_pairs(service, request);
    case Verb::create:
      return create_pair(service, request);
    case Verb::remove:
      return remove_pairs(service, request);
    case Verb::save:
    case Verb::unsave:
      return save_pair(service, request);
    case Verb::settings:
      return show_settings(service, request);
    case Verb::pace:
      return set_pacing(service, request);
    case Verb::monitor:
      return follow_traffic(service, request);
    case Verb::lines:
      return show_lines(service, request);
    case Verb::serve:
      return serve_pair(service, request);
    case Verb::unserve:
      return unserve_pair(service, request);
    case Verb::share:
      return share_pair(service, request);
    case Verb::unshare:
      return unshare_pair(service, request);
    case Verb::fault:
      return set_faults(service, request);
    case Verb::exec:
      return exec_pairs(service, request);
    case Verb::devices:
      return list_devices(service, request);
    case Verb::replay:
      return replay_twin(service, request);
    default:
      return exit_usage;
  }
}

int run(int argc, char** argv) {
  auto request = parse_ctl_args(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!request) return usage_error(request.error());
  switch (request->verb) {
    case Verb::help:
      std::fputs(ctl_help.data(), stdout);
      return exit_ok;
    case Verb::version:
      std::printf("%s\n", config::version);
      return exit_ok;
    case Verb::run:
      return run_pairs(*request);
    case Verb::replay:
      if (request->port) return replay_at_port(*request);
      return through_service(*request);
    default:
      return through_service(*request);
  }
}

}  // namespace
}  // namespace movri::ctl

int main(int argc, char** argv) {
  try {
    return movri::ctl::run(argc, argv);
  } catch (const nlohmann::json::exception&) {
    // The library's own words would say nothing to the user.
    return movri::ctl::report_failure(
        "the service answered in a way this movri-vsp-ctl does not understand (is it of another version?)");
  } catch (const std::exception& error) {
    return movri::ctl::report_failure(error.what());
  }
}
