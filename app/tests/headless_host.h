#pragma once
// movri-vsp-headless as a script uses it: a child process spoken to in JSON
// lines, with a private HOME.

#include "base/json.h"
#include "core/tests/pty_test_support.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace movri::testing {

class HeadlessHost {
 public:
  explicit HeadlessHost(const std::filesystem::path& home) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<std::string> env_text{"HOME=" + home.string()};
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!std::string_view(*entry).starts_with("HOME=")) env_text.emplace_back(*entry);
    std::vector<char*> env;
    for (auto& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(MOVRI_HEADLESS), nullptr};
    if (::posix_spawn(&pid_, MOVRI_HEADLESS, &actions, nullptr, argv, env.data()) != 0)
      throw std::runtime_error("cannot start " MOVRI_HEADLESS);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_.reset(to_child[1]);
    stdout_.reset(from_child[0]);
  }

  ~HeadlessHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void send(std::string_view line) { write_all(stdin_.get(), std::string(line) + "\n"); }
  void send_bytes(std::string_view bytes) { write_all(stdin_.get(), bytes); }
  // Sends a line of at most PIPE_BUF bytes unless the host has stopped reading its input.
  bool send_unless_refused(std::string_view line, std::chrono::milliseconds within) {
    pollfd writable{stdin_.get(), POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(within.count())) <= 0) return false;
    send(line);
    return true;
  }
  void end_input() { stdin_.reset(); }
  void signal(int number) { ::kill(pid_, number); }
  pid_t pid() const { return pid_; }

  // The next line that is not an event; nullopt if none arrives in time.
  std::optional<Json> answer(std::chrono::milliseconds within = 5s) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (auto line = next_line(deadline)) {
      if (!line->contains("event")) return line;
      events_.push_back({*line, std::chrono::steady_clock::now()});
    }
    return std::nullopt;
  }

  // The events seen so far and those that arrive, until there are count of them or the deadline passes.
  std::vector<std::pair<Json, std::chrono::steady_clock::time_point>> events(
      std::size_t count, std::chrono::steady_clock::time_point deadline) {
    while (events_.size() < count) {
      auto line = next_line(deadline);
      if (!line) break;
      if (line->contains("event")) events_.push_back({*line, std::chrono::steady_clock::now()});
    }
    return events_;
  }

  // The exit status once the host has ended by itself.
  std::optional<int> exit_status(std::chrono::milliseconds within = 5s) {
    std::optional<int> status;
    eventually([&] {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
      pid_ = -1;
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }, within);
    return status;
  }

 private:
  std::optional<Json> next_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return Json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd readable{stdout_.get(), POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(stdout_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  UniqueFd stdin_;
  UniqueFd stdout_;
  std::string buffered_;
  std::vector<std::pair<Json, std::chrono::steady_clock::time_point>> events_;
};

}  // namespace movri::testing
