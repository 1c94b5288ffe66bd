/*
 * Gives pseudo-terminal tests a private home folder, raw ports, time-limited reads and waits, and
 * a view of the process through /proc. Setup that fails mostly throws, while a wait that runs out
 * returns short data, false or an empty optional for the test to judge. Some helpers work in
 * pairs: a set from open_fds is the baseline for fds_opened_since, and the count from
 * bridge_threads_asleep is later compared with bridge_thread_wakeups. HOME is shared by the whole
 * process, so it is changed only for the life of a TempHome.
 */
#include "core/tests/pty_test_support.h"

#include "core/pty/claimed_name.h"
#include "core/pty/link_folder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace movri::testing {

TempHome::TempHome() {
  // mkdtemp writes the final name over the X's in place, so the path is taken from the pattern
  // only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "movri-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Stays empty when HOME was not set, which lets the destructor unset it again instead of leaving
  // an empty value.
  if (const char* home = std::getenv("HOME")) saved_home_ = home;
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (saved_home_)
    ::setenv("HOME", saved_home_->c_str(), 1);
  else
    ::unsetenv("HOME");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Raw mode turns off echo, line editing and newline translation, so bytes pass unchanged. O_NOCTTY
// keeps the port from becoming the test's controlling terminal.
UniqueFd open_port(const std::filesystem::path& link) {
  UniqueFd fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd) throw std::runtime_error("cannot open " + link.string());
  termios attributes{};
  ::tcgetattr(fd.get(), &attributes);
  ::cfmakeraw(&attributes);
  ::tcsetattr(fd.get(), TCSANOW, &attributes);
  return fd;
}

// A write may take only part of the data, so the rest is offered again. On a blocking descriptor
// this waits while the queue is full.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("write failed");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One deadline covers the whole read. The result is shorter than asked when time runs out or the
// descriptor reports end or error.
std::string read_for(int fd, std::size_t size, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  std::string data;
  char buffer[4096];
  while (data.size() < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must come before poll, for which a negative timeout means waiting without limit.
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    // Never takes more than was asked for: of 5000 bytes, after a first 4096, at most 904 are read
    // and the rest stays queued.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - data.size()));
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Here the wait starts afresh after each chunk, so reading ends after that much silence, not at a
// fixed deadline.
std::string read_available(int fd, std::chrono::milliseconds wait) {
  std::string data;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

std::set<int> open_fds() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    // The listing itself holds a descriptor, which is closed on return and must not appear in the
    // set.
    if (fd != ::dirfd(dir)) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

std::set<int> fds_opened_since(const std::set<int>& baseline) {
  std::set<int> opened;
  for (int fd : open_fds())
    if (!baseline.contains(fd)) opened.insert(fd);
  return opened;
}

// The condition is tested before the clock, so it runs at least once, and once more after the last
// sleep.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A child ended by a signal gives 128 plus its number, as a shell does: SIGKILL, 9, gives 137. If
// time runs out the result is empty and child is unchanged.
std::optional<int> exit_status_of(pid_t& child, std::chrono::milliseconds within) {
  std::optional<int> status;
  eventually([&] {
    int raw = 0;
    if (::waitpid(child, &raw, WNOHANG) != child) return false;
    // Once reaped, the pid may be given to another process, so the caller's copy is cleared.
    child = -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }, within);
  return status;
}

bool set_terminal_mode(int fd, bool canonical) {
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) return false;
  ::cfmakeraw(&attributes);
  ::cfsetspeed(&attributes, B19200);
  // cfmakeraw has cleared these flags, so they can only be set after it.
  if (canonical) {
    attributes.c_lflag |= ICANON | ECHO | ECHOE;
    attributes.c_oflag |= OPOST | ONLCR;
    attributes.c_cc[VERASE] = 0x7f;
  }
  return ::tcsetattr(fd, TCSANOW, &attributes) == 0;
}

namespace {

// With no bridge thread found this stays asleep with 0 wakeups.
struct BridgeThreads {
  bool asleep = true;
  long wakeups = 0;
};

BridgeThreads look_at_bridge_threads() {
  BridgeThreads seen;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream name(task.path() / "comm");
    std::string comm;
    // A thread may end between the listing and this read; it is then skipped.
    if (!std::getline(name, comm) || comm != "vsp-bridge") continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    // The state letter follows the name's closing parenthesis, as in "12 (vsp-bridge) S".
    // Searching from the end copes with a name that contains one.
    auto state = stat.rfind(") ");
    if (state == std::string::npos || stat.substr(state + 2, 1) != "S") seen.asleep = false;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) seen.wakeups += std::stol(line.substr(line.find(':') + 1));
  }
  return seen;
}

}  // namespace

long bridge_thread_wakeups() { return look_at_bridge_threads().wakeups; }

// Succeeds only when two looks in a row, 20 ms apart, find every bridge thread asleep with the
// same total, above after. With after 40, looks of 41, 42 and 42 return 42. A thread seen running
// clears the remembered total.
std::optional<long> bridge_threads_asleep(long after, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  std::optional<long> asleep_at;  // at the last look
  while (std::chrono::steady_clock::now() < deadline) {
    auto seen = look_at_bridge_threads();
    if (seen.asleep && seen.wakeups > after && asleep_at == seen.wakeups) return seen.wakeups;
    asleep_at = seen.asleep ? std::optional(seen.wakeups) : std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

LinkClaim claim_test_link(const std::string& name) {
  auto claimed = claim_pair_name(
      link_folder(), name, [](std::string_view) { return false; },
      [](const std::string& pair_name) { return std::vector<std::string>{pair_name}; });
  if (!claimed) throw std::runtime_error(claimed.error().text());
  // The claim is moved out so that it outlives the local result and belongs to the caller.
  return std::move(claimed->links[0]);
}

}  // namespace movri::testing
