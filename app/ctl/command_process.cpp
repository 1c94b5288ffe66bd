/*
 * Builds the environment for a started command, checks beforehand that no two pair names lead to
 * the same variables, and waits for the command while passing on stop signals.
 */
#include "app/ctl/command_process.h"

#include "app/ctl/pair_names.h"

#include <csignal>
#include <string_view>
#include <sys/wait.h>

extern char** environ;

namespace movri::ctl {

std::vector<std::string> command_environment(const std::map<std::string, std::string>& links) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // An inherited variable that shares a link's name is dropped here, so the loop below adds the
    // only entry for it.
    if (!links.contains(std::string(text.substr(0, text.find('='))))) environment.emplace_back(text);
  }
  for (const auto& [variable, link] : links) environment.push_back(variable + "=" + link);
  return environment;
}

Status<> distinct_variables(const std::vector<std::string>& names) {
  std::map<std::string, std::string> named;
  for (const std::string& name : names) {
    // A failed emplace leaves the earlier pair's name in place, which the error text then uses.
    auto [earlier, fresh] = named.emplace(link_variable(name, 'A'), name);
    if (fresh || earlier->second == name) continue;  // the same name twice: the core says so
    const std::string& variable = earlier->first;
    return fail("the pairs " + earlier->second + " and " + name + " would both be given " + variable + " and " +
                variable.substr(0, variable.size() - 1) + "B: choose names that differ in a letter or digit");
  }
  return Unit{};
}

int wait_for_command(pid_t child) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&set, signal);
  while (true) {
    int status = 0;
    // Checked before each wait: a SIGCHLD that came earlier is blocked and stays pending, so an
    // end between the two calls is not missed. A command ended by SIGTERM (15) gives 143.
    pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    siginfo_t info{};
    if (::sigwaitinfo(&set, &info) < 0) continue;
    // A terminal's Ctrl-C already reached the whole group; a signal sent to
    // this process alone (kill, a CI runner's time-out) is passed on.
    if (info.si_signo != SIGCHLD && info.si_code <= 0) ::kill(child, info.si_signo);
  }
}

}  // namespace movri::ctl
