// exec: the command runs under supervision here, for pairs that live in the
// service. Its serial calls on their links are answered in this process (its
// ancestor, which alone may touch its memory); each line operation goes on to
// the service, whose pairs hold the lines.

#include "app/ctl/command_process.h"
#include "app/ctl/ctl_commands.h"
#include "app/ctl/ctl_waits.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/service_lines.h"
#include "app/ctl/stop_signals.h"
#include "app/ctl/supervised_command.h"
#include "app/service_link/service_address.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace movri::ctl {
namespace {

struct ExecPair {
  std::string id;
  std::string name;
  // A remote pair has one link, side A's: side B is its server; a device
  // pair's side B is its device, whose lines the service sets.
  std::array<std::string, 2> links;
  std::string provider;
};

Result<std::vector<ExecPair>> find_pairs(ServiceClient& service, const std::vector<std::string>& names) {
  auto listed = service.call("vsp_list_pairs");
  if (!listed) return fail(listed.error());
  std::vector<ExecPair> found;
  for (const std::string& name : names) {
    auto id = find_pair_id(*listed, name);
    if (!id) return fail(id.error());
    for (const Json& pair : *listed) {
      if (pair.value("id", "") != *id) continue;
      std::string provider = pair.value("provider", "");
      if (provider == "pty") found.push_back({*id, name, {pair.value("port_a", ""), pair.value("port_b", "")}, provider});
      else if (provider == "rfc2217" || provider == "device")
        found.push_back({*id, name, {pair.value("port_a", ""), ""}, provider});
      else return fail(name + " is a " + provider + " pair: exec serves PTY, remote and device pairs");
    }
  }
  return found;
}

// The link's terminal, opened without becoming anyone's controlling terminal
// and without waiting for a carrier: the supervisor sets on it what the
// terminal keeps of a program's settings, and its device number tells the
// program's descriptors for it.
Result<std::pair<UniqueFd, dev_t>> open_link(const std::string& link) {
  UniqueFd terminal(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!terminal) return fail("cannot open " + link + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(terminal.get(), &status) != 0 || !S_ISCHR(status.st_mode))
    return fail(link + " is not a terminal");
  return std::pair{std::move(terminal), status.st_rdev};
}

// The pair's taps, opened as its links are, so that a program on one of
// them is answered with the lines of the side it shares: a PTY pair's tap
// shares its side's, a device pair's the link's (side A), which drive the
// device.
Status<std::string> open_taps(ServiceClient& service, const ExecPair& pair, PairLineAccess& access,
                              std::vector<UniqueFd>& terminals) {
  auto listed = service.call("vsp_taps");
  if (!listed) return fail(listed.error());
  if (!listed->is_array()) return Unit{};
  for (const Json& tap : *listed) {
    if (!tap.is_object() || tap.value("pair", "") != pair.id) continue;
    auto opened = open_link(tap.value("link", ""));
    if (!opened) return fail(opened.error());
    LineSide side = pair.provider == "pty" && tap.value("side", "") == "b" ? LineSide::b : LineSide::a;
    access.shared.push_back(SharedLink{tap.value("id", ""), side, opened->second});
    terminals.push_back(std::move(opened->first));
  }
  return Unit{};
}

Result<ServiceClient> another_connection() {
  auto path = service_socket_path();
  if (!path) return fail(path.error());
  auto socket = connect_service_socket(*path, answer_wait());
  if (!socket) return fail(socket.error().not_running ? service_not_running_text(*path) : socket.error().text);
  return ServiceClient(std::move(*socket), answer_wait());
}

}  // namespace

int exec_pairs(ServiceClient& service, const CtlRequest& request) {
  block_stop_signals(SIGCHLD);
  if (auto distinct = distinct_variables(request.names); !distinct) return report_failure(distinct.error());
  auto pairs = find_pairs(service, request.names);
  if (!pairs) return report_failure(pairs.error());
  std::vector<std::string> ids;
  std::map<std::string, std::string> links;
  std::vector<UniqueFd> terminals;  // held while the command is supervised
  std::vector<PairLineAccess> accesses;
  for (const ExecPair& pair : *pairs) {
    ids.push_back(pair.id);
    PairLineAccess access;
    access.id = pair.id;
    for (std::size_t side = 0; side < 2; ++side) {
      if (pair.links[side].empty()) continue;  // a remote pair's server, a device: no terminal here
      auto opened = open_link(pair.links[side]);
      if (!opened) return report_failure(opened.error());
      access.slaves[side] = opened->first.get();
      access.devices[side] = opened->second;
      access.links[side] = pair.links[side];  // followed again after a hang-up
      terminals.push_back(std::move(opened->first));
      links[link_variable(pair.name, side == 0 ? 'A' : 'B')] = pair.links[side];
    }
    if (auto taps = open_taps(service, pair, access, terminals); !taps) return report_failure(taps.error());
    accesses.push_back(std::move(access));
  }
  auto events = another_connection();
  if (!events) return report_failure(events.error());
  auto lines = ServiceLines::start(std::move(service), std::move(*events), ids);
  if (!lines) return report_failure(lines.error());
  for (PairLineAccess& access : accesses) {
    access.lines = (*lines)->lines_of(access.id);
    access.forwarder = (*lines)->forwarder_for(access.id);
  }
  auto child = start_supervised(request.command, command_environment(links), std::move(accesses),
                                request.lines_required);
  if (!child) {
    report_failure(child.error().text);
    return child.error().status;
  }
  return wait_for_command(child->pid);
}

}  // namespace movri::ctl
