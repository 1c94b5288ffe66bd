#pragma once
// What run and exec do alike for the command they start: its environment
// with the links' variables, and the wait for its end.

#include "base/result.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace movri::ctl {

// This process's environment with the links' variables set.
std::vector<std::string> command_environment(const std::map<std::string, std::string>& links);

// Two names that give the same variables would leave the command only the
// last pair's links.
Status<> distinct_variables(const std::vector<std::string>& names);

// The command's exit status, or 128 + the signal that ended it, as a shell
// says. SIGINT, SIGTERM and SIGCHLD must be blocked (block_stop_signals).
int wait_for_command(pid_t child);

}  // namespace movri::ctl
