#pragma once
// Helper processes the tests start and stop themselves (servers, openssl).

#include <string>
#include <sys/types.h>
#include <vector>

namespace movri::testing {

// Starts arguments[0] from PATH, without a shell; stdin_fd and stdout_fd
// (when not -1) become its standard input and output. Throws when it cannot start.
pid_t start_process(std::vector<std::string> arguments, int stdin_fd = -1, int stdout_fd = -1);

// Waits for the process to end and answers its wait status.
int wait_for_process(pid_t child);

}  // namespace movri::testing
