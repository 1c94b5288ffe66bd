/*
 * Starts a program with both its outputs on pipes and collects what it writes. Text read from a
 * pipe gathers in out_text_ or err_text_: next_line takes whole lines from the front, and finish
 * hands over what is left, so lines already taken are not in Finished. Both poll against a
 * steady-clock deadline. finish also reaps the child and sets pid_ to -1, which tells the
 * destructor that nothing is left to kill.
 */
#include "app/ctl/tests/ctl_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace movri::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Zero once the deadline has passed, since a negative timeout would make poll wait without end.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Appends what fd has to text; false at its end.
bool drain(int fd, std::string& text) {
  std::array<char, 4096> buffer;
  ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  text.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

}  // namespace

CtlProcess::CtlProcess(std::vector<std::string> arguments, const Environment& changes) {
  int out[2], err[2];
  // The copies that dup2 puts on stdout and stderr lose O_CLOEXEC and stay open in the child,
  // while the original pipe ends close at its exec.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // A changed variable is left out here and added below, so its name does not occur twice.
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) environment.emplace_back(text);
  }
  for (const auto& [name, value] : changes) environment.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent's copies of the write ends have to close too: while one is open, the pipes never
  // report their end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
}

CtlProcess::~CtlProcess() {
  // With pid -1, kill would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::optional<std::string> CtlProcess::stdout_line(std::chrono::milliseconds within) {
  return next_line(out_, out_text_, within);
}

std::optional<std::string> CtlProcess::stderr_line(std::chrono::milliseconds within) {
  return next_line(err_, err_text_, within);
}

// A line without its newline stays in text when time or output ends, for a later call or for
// finish.
std::optional<std::string> CtlProcess::next_line(int fd, std::string& text, std::chrono::milliseconds within) {
  auto deadline = Clock::now() + within;
  while (true) {
    if (auto end = text.find('\n'); end != std::string::npos) {
      std::string line = text.substr(0, end);
      text.erase(0, end + 1);
      return line;
    }
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    if (!drain(fd, text)) return std::nullopt;
  }
}

void CtlProcess::signal(int number) { ::kill(pid_, number); }

void CtlProcess::close_stdout() {
  ::close(out_);
  out_ = -1;
}

Finished CtlProcess::finish(std::chrono::milliseconds within) {
  auto deadline = Clock::now() + within;
  bool out_open = out_ >= 0, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    // Both pipes are watched together, because a child blocked on a full one would never end the
    // other. poll skips an entry whose descriptor is -1.
    std::array<pollfd, 2> watched{pollfd{out_open ? out_ : -1, POLLIN, 0}, pollfd{err_open ? err_ : -1, POLLIN, 0}};
    if (::poll(watched.data(), 2, remaining_ms(deadline)) <= 0) continue;
    // A hang-up without data sets POLLHUP and not POLLIN, so any event leads to a read, which then
    // finds the end.
    if (watched[0].revents != 0) out_open = drain(out_, out_text_);
    if (watched[1].revents != 0) err_open = drain(err_, err_text_);
  }
  if (out_open || err_open) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  Finished finished;
  // A program ended by SIGTERM, signal 15, gives 143.
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.out = std::move(out_text_);
  finished.err = std::move(err_text_);
  return finished;
}

Finished run_program(std::vector<std::string> arguments, const Environment& changes,
                     std::chrono::milliseconds within) {
  CtlProcess process(std::move(arguments), changes);
  return process.finish(within);
}

}  // namespace movri::testing
