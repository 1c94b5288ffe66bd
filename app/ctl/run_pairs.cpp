// run: the pairs live in this process, without the service, for as long as
// the command runs (or until SIGINT or SIGTERM); then they and their links go.

#include "app/ctl/command_process.h"
#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/stop_signals.h"
#include "app/ctl/supervised_command.h"
#include "core/manager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace movri::ctl {
namespace {

void wait_for_stop_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int signal = 0;
  while (::sigwait(&set, &signal) != 0) {
  }
}

}  // namespace

int run_pairs(const CtlRequest& request) {
  // Before the manager starts its threads, so that they leave these signals to this one.
  block_stop_signals(SIGCHLD);
  if (auto distinct = distinct_variables(request.names); !distinct) return report_failure(distinct.error());
  PairManager manager;
  std::map<std::string, std::string> links;
  std::vector<std::string> printed;
  for (const std::string& name : request.names) {
    CreatePairDto dto;
    dto.provider = "pty";
    dto.name = name;
    auto wanted = to_create_pair_request(std::move(dto));
    if (!wanted) return report_failure(wanted.error());
    auto pair = manager.create_pair(*wanted);
    if (!pair) return report_failure(pair.error().text());
    std::string made = pair_name(pair->id);
    for (auto [side, link] : {std::pair{'A', pair->port_a}, std::pair{'B', pair->port_b}}) {
      std::string variable = link_variable(made, side);
      links[variable] = link;
      printed.push_back(variable + "=" + link);
    }
  }
  // A command's standard output is its own (a JSON file, say): the links go
  // to stderr beside it, and to stdout only when they are all there is.
  std::FILE* links_out = request.command.empty() ? stdout : stderr;
  for (const auto& line : printed) std::fprintf(links_out, "%s\n", line.c_str());
  std::fflush(links_out);

  if (request.command.empty()) {
    wait_for_stop_signal();
    return exit_ok;
  }
  // The command and all it starts run under supervision: their serial calls
  // on these pairs are answered here, with modem lines, break and data bits.
  auto child = start_supervised(request.command, command_environment(links), manager.pty_line_access(),
                                request.lines_required);
  if (!child) {
    report_failure(child.error().text);
    return child.error().status;
  }
  return wait_for_command(child->pid);
}

}  // namespace movri::ctl
