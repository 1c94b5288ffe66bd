#pragma once
// movri-vsp-headless as a script uses it: a child process spoken to in JSON
// lines, with a private HOME.

#include "app/tests/json_lines_peer.h"
#include "base/json.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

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

class HeadlessHost : public JsonLinesPeer {
 public:
  // With environment entries given as NAME=value over the test's own.
  explicit HeadlessHost(const std::filesystem::path& home, const std::vector<std::string>& overrides = {}) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<std::string> env_text{"HOME=" + home.string()};
    env_text.insert(env_text.end(), overrides.begin(), overrides.end());
    auto overridden = [&](std::string_view entry) {
      for (const auto& given : env_text)
        if (entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1)) return true;
      return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!overridden(*entry)) env_text.emplace_back(*entry);
    std::vector<char*> env;
    for (auto& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(MOVRI_HEADLESS), nullptr};
    if (::posix_spawn(&pid_, MOVRI_HEADLESS, &actions, nullptr, argv, env.data()) != 0)
      throw std::runtime_error("cannot start " MOVRI_HEADLESS);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_host_.reset(to_child[1]);
    from_host_.reset(from_child[0]);
  }

  ~HeadlessHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void signal(int number) { ::kill(pid_, number); }
  pid_t pid() const { return pid_; }

  // The exit status once the host has ended by itself.
  std::optional<int> exit_status(std::chrono::milliseconds within = 5s) {
    return exit_status_of(pid_, within);
  }

 private:
  pid_t pid_ = -1;
};

// A test with a headless host of its own under a private HOME, asking it
// commands and failing loudly where it does not answer.
struct HeadlessHostTest : ::testing::Test {
  explicit HeadlessHostTest(const std::vector<std::string>& overrides = {}) : host(home.path(), overrides) {}

  TempHome home;
  HeadlessHost host;

  // The answer to request, a whole command line.
  Json ask(const Json& request) {
    host.send(request.dump());
    auto answer = host.answer();
    if (!answer) throw std::runtime_error("no answer to " + request.dump());
    return *answer;
  }
  // The answer to command with args, ok or error.
  Json ask(const std::string& command, Json args) {
    host.send(Json{{"id", 1}, {"cmd", command}, {"args", std::move(args)}}.dump());
    auto answer = host.answer();
    if (!answer) throw std::runtime_error("no answer to " + command);
    return *answer;
  }
  // What command answers ok; an error answer ends the test.
  Json ok(const std::string& command, Json args = Json::object()) {
    Json answer = ask(command, std::move(args));
    if (!answer.contains("ok")) throw std::runtime_error(command + ": " + answer.dump());
    return answer["ok"];
  }
};

}  // namespace movri::testing
