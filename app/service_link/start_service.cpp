#include "app/service_link/start_service.h"

#include "app/service_link/service_address.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri {

namespace {

using namespace std::chrono_literals;

constexpr auto listen_wait = 5s;
constexpr auto systemctl_wait = 10s;

bool service_listens(const std::filesystem::path& socket) { return connect_service_socket(socket).ok(); }

bool wait_until_listening(const std::filesystem::path& socket) {
  auto deadline = std::chrono::steady_clock::now() + listen_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (service_listens(socket)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return service_listens(socket);
}

// A user manager keeps its private socket in the runtime folder.
bool user_manager_runs() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::path(runtime) / "systemd" / "private", ignored);
}

// `systemctl --user start movri-vsp`; true when it says the unit started.
bool start_through_systemd() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::array<const char*, 5> argv{"systemctl", "--user", "start", "movri-vsp", nullptr};
  pid_t child = -1;
  int spawned = posix_spawnp(&child, "systemctl", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + systemctl_wait;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The service program installed beside this one (the package and the build
// tree both put them together), else the one on PATH.
std::string service_program() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto beside = self.parent_path() / "movri-vsp-headless";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "movri-vsp-headless";
}

// Starts `program --serve` in a session of its own, reparented to init by a
// double fork, so that it neither dies with the window nor is left a zombie.
Status<> start_detached(const std::string& program) {
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return fail(std::string("cannot open /dev/null: ") + std::strerror(errno));
  const char* argv[] = {program.c_str(), "--serve", nullptr};
  const bool on_path = program.find('/') == std::string::npos;
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    ::close(null);
    return fail(std::string("cannot start the service: ") + std::strerror(error));
  }
  if (child == 0) {
    // Only what is safe between fork and exec in a threaded process.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    if (on_path) ::execvp(argv[0], const_cast<char* const*>(argv));
    else ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(null);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return Unit{};
}

}  // namespace

Result<std::string> start_service(const std::filesystem::path& socket) {
  auto reached = connect_service_socket(socket);
  if (reached) return std::string("the service was already running");
  // Something answers there that is not this user's service, or does not
  // take connections: a second service would not help.
  if (!reached.error().not_running) return fail(reached.error().text);
  if (user_manager_runs() && start_through_systemd() && wait_until_listening(socket)) {
    return std::string("started the service through systemd (movri-vsp.service)");
  }
  auto program = service_program();
  if (auto started = start_detached(program); !started) return fail(started.error());
  if (wait_until_listening(socket)) return "started " + program + " --serve";
  return fail("the service did not start: nothing listens at " + socket.string() + " 5 s after starting " + program +
              " --serve");
}

}  // namespace movri
