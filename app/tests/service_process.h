#pragma once
// movri-vsp-headless --serve as a session starts it: a child process with a
// private HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME, its log (stderr) kept,
// and clients that connect to its socket.

#include "app/tests/json_lines_peer.h"
#include "core/tests/pty_test_support.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri::testing {

// A private HOME with the runtime and configuration folders of a session in it.
struct SessionFolders {
  TempHome home;
  std::filesystem::path runtime = home.path() / "run";
  std::filesystem::path config = home.path() / "config";
  std::filesystem::path socket = runtime / "movri-vsp" / "control.sock";
  std::filesystem::path saved_pairs = config / "movri-vsp" / "saved-pairs.json";

  SessionFolders() { ::mkdir(runtime.c_str(), 0700); }

  // What a client of the service needs in its environment to find it.
  std::map<std::string, std::string> client_environment() const {
    return {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CONFIG_HOME", config.string()}};
  }
};

// A connection to the service; throws when nobody listens.
inline UniqueFd connect_to(const std::filesystem::path& socket) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to " + socket.string());
  return fd;
}

class ServiceClient : public JsonLinesPeer {
 public:
  explicit ServiceClient(const std::filesystem::path& socket) {
    // A write to a connection the service closed must fail, not end the test's process.
    std::signal(SIGPIPE, SIG_IGN);
    UniqueFd fd = connect_to(socket);
    to_host_.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    from_host_ = std::move(fd);
  }

  Json ask(std::string_view line, std::chrono::milliseconds within = 10s) {
    send(line);
    auto answer = this->answer(within);
    if (!answer) throw std::runtime_error("no answer to " + std::string(line));
    return *answer;
  }
};

class ServiceProcess {
 public:
  // Starts the service; with environment entries given as NAME=value
  // (an entry "NAME=" unsets NAME) over the session's own.
  explicit ServiceProcess(const SessionFolders& folders, std::vector<std::string> overrides = {})
      : socket_(folders.socket) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text = *entry;
      variables[std::string(text.substr(0, text.find('=')))] = text.substr(text.find('=') + 1);
    }
    overrides.insert(overrides.begin(), {"HOME=" + folders.home.path().string(),
                                         "XDG_RUNTIME_DIR=" + folders.runtime.string(),
                                         "XDG_CONFIG_HOME=" + folders.config.string()});
    for (const auto& entry : overrides) {
      auto equals = entry.find('=');
      if (equals + 1 == entry.size())
        variables.erase(entry.substr(0, equals));
      else
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
    std::vector<char*> env;
    for (auto& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);

    int log[2];
    if (::pipe2(log, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log[1], STDERR_FILENO);
    char serve[] = "--serve";
    char* argv[] = {const_cast<char*>(MOVRI_HEADLESS), serve, nullptr};
    int spawned = ::posix_spawn(&pid_, MOVRI_HEADLESS, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(log[1]);
    log_.reset(log[0]);
    if (spawned != 0) throw std::runtime_error("cannot start " MOVRI_HEADLESS);
  }

  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void signal(int number) { ::kill(pid_, number); }

  // True once a client can connect (the service has made its pairs by then).
  bool listening(std::chrono::milliseconds within = 10s) {
    return eventually([&] {
      try {
        connect_to(socket_);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }, within);
  }

  // Its log so far, and whatever it writes within the wait.
  const std::string& log(std::chrono::milliseconds wait = 0ms) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{log_.get(), POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return log_text_;
      char chunk[4096];
      ssize_t n = ::read(log_.get(), chunk, sizeof chunk);
      if (n <= 0) return log_text_;
      log_text_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // True once the log holds text (waiting at most within).
  bool logged(std::string_view text, std::chrono::milliseconds within = 5s) {
    return eventually([&] { return log().find(text) != std::string::npos; }, within);
  }

  // The exit status once the service has ended by itself.
  std::optional<int> exit_status(std::chrono::milliseconds within = 10s) {
    return exit_status_of(pid_, within);
  }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  UniqueFd log_;
  std::string log_text_;
};

}  // namespace movri::testing
