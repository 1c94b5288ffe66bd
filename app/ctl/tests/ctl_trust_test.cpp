// Whom movri-vsp-ctl talks to: only a service of its own user, in a socket
// folder only that user may change. Whatever else listens at the socket's
// path hears nothing from it.

#include "app/ctl/tests/ctl_process.h"
#include "base/unique_fd.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace movri::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Used both to own a folder and to listen. The expected messages in the table spell the number
// out, so they change with it.
constexpr uid_t nobody = 65534;

// A Unix socket bound at path that the test listens on (as another user when
// listen_as is given: the service's user is read from whoever listened).
UniqueFd listen_at(const fs::path& path, std::optional<uid_t> listen_as = std::nullopt) {
  // Non-blocking, so that heard() gets an error from accept4 once no client is queued, instead of
  // waiting there for ever.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // bind makes the socket file and fails if the path is already taken, so the caller clears the
  // folders between cases. The mode set next lets any user connect, so the file's own permissions
  // are not what keeps the tool away.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  ::chmod(path.c_str(), 0666);
  if (!listen_as) return ::listen(fd.get(), 8) == 0 ? std::move(fd) : UniqueFd();
  // The child shares the open socket, so its listen takes effect on the parent's descriptor as
  // well. Changing user in a child leaves the test itself root, which later cases and the cleanup
  // need.
  pid_t child = ::fork();
  if (child == 0) {
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test program.
    if (::setuid(*listen_as) != 0) ::_exit(1);
    ::_exit(::listen(fd.get(), 8) == 0 ? 0 : 1);
  }
  // Waiting for the child means the socket is already listening when it is returned. A failed
  // setuid or listen comes back as an empty descriptor.
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::move(fd) : UniqueFd();
}

// Every byte a client sent to the listening socket, read to the clients' end.
std::string heard(int listening) {
  std::string text;
  // Takes the queued connections one by one; a client that has already closed still has its bytes
  // read. Call it after the tool has ended, because an accepted connection blocks on read until
  // its other end closes.
  while (true) {
    UniqueFd connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(connection.get(), chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  }
}

class CtlTrustTest : public ::testing::Test {
 protected:
  fs::path runtime() const { return runtime_.path(); }
  fs::path folder() const { return runtime_.path() / "movri-vsp"; }
  // The runtime folder is a parameter here, so a test can hand the tool a relative path or none at
  // all.
  Finished ctl(std::vector<std::string> arguments, const std::string& xdg_runtime_dir) {
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), {{"HOME", home_.path().string()}, {"XDG_RUNTIME_DIR", xdg_runtime_dir}});
  }

  TempFolder home_;
  TempFolder runtime_;
};

// One way the socket's place can be wrong. plant may answer another path than it was given, as the
// symbolic link case does, and with no listen_as the test listens as itself.
struct PlantedCase {
  std::string name;
  bool needs_root;                            // to make a folder or a listener of another user
  std::function<fs::path(const fs::path&)> plant;  // makes the socket folder; answers where the socket goes
  std::optional<uid_t> listen_as;
  std::string err;
};

TEST_F(CtlTrustTest, SendsNothingToASocketInAFolderOthersMayChangeOrToAnotherUsersListener) {
  const std::vector<PlantedCase> cases{
      {"folder writable by others", false,
       [](const fs::path& folder) {
         // The mode is set by a chmod of its own, since the one create_directory gives is cut by
         // the umask.
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0777);
         return folder;
       },
       std::nullopt, "refused: other users may write to it (mode 0777)"},
      {"folder writable by its group", false,
       [](const fs::path& folder) {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0770);
         return folder;
       },
       std::nullopt, "refused: other users may write to it (mode 0770)"},
      {"folder a symbolic link", false,
       [](const fs::path& folder) {
         // The real folder is private and the user's own, which leaves the link as the one thing
         // to refuse. The socket goes into the real folder and is reached through the link.
         fs::path elsewhere = folder.parent_path() / "elsewhere";
         fs::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, folder);
         return elsewhere;
       },
       std::nullopt, "refused: it is a symbolic link"},
      {"folder of another user", true,
       [](const fs::path& folder) {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         if (::chown(folder.c_str(), nobody, nobody) != 0) throw std::runtime_error("chown");
         return folder;
       },
       std::nullopt, "refused: it belongs to another user (uid 65534)"},
      {"listener of another user", true,
       [](const fs::path& folder) {
         // The folder passes every check here, so the refusal must come from the user who listens.
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         return folder;
       },
       nobody, "listens as uid 65534"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Skips this case and goes on; GTEST_SKIP would leave the whole test and the cases after it.
    if (test.needs_root && ::geteuid() != 0) {
      std::printf("[  SKIPPED ] %s: only root can act as another user\n", test.name.c_str());
      continue;
    }
    // Removes what the case before planted. For a symbolic link remove_all takes the link and not
    // its target, so elsewhere is removed by itself.
    fs::remove_all(runtime() / "elsewhere");
    fs::remove_all(folder());
    fs::path socket_folder = test.plant(folder());
    UniqueFd listening = listen_at(socket_folder / "control.sock", test.listen_as);
    ASSERT_TRUE(listening);
    Finished created = ctl({"create", "demo", "--save"}, runtime().string());
    EXPECT_EQ(created.status, 1) << created.err;
    EXPECT_NE(created.err.find(test.err), std::string::npos) << created.err;
    EXPECT_EQ(created.out, "");
    // A connection may have been made, as the tool can learn who listens by connecting; what must
    // not arrive is a single byte of the request.
    EXPECT_EQ(heard(listening.get()), "");
  }
}

// Gives the same bad value to the tool and to the service and expects the same explanation from
// both, so that they agree on where the socket may be.
TEST_F(CtlTrustTest, TheToolAndTheServiceRefuseTheSameRuntimeFolders) {
  struct Case {
    std::string xdg_runtime_dir;
    std::string err;
  };
  const std::string unset = "XDG_RUNTIME_DIR is not set: the service keeps its socket in the user's runtime folder, "
                            "which the login session names there";
  for (const Case& test : {Case{"", unset}, Case{"run/user", "XDG_RUNTIME_DIR is not an absolute path (run/user)"}}) {
    SCOPED_TRACE(test.xdg_runtime_dir);
    Finished listed = ctl({"list"}, test.xdg_runtime_dir);
    EXPECT_EQ(listed.status, 1);
    // The tool's message is compared whole, its name in front; the service's is searched for
    // below, leaving room for other output.
    EXPECT_EQ(listed.err, "movri-vsp-ctl: " + test.err + "\n");
    // The time limit matters if the service does not refuse: it would go on serving, and the test
    // would wait for it.
    Finished served = run_program({MOVRI_HEADLESS, "--serve"},
                                  {{"HOME", home_.path().string()}, {"XDG_RUNTIME_DIR", test.xdg_runtime_dir}}, 10s);
    EXPECT_EQ(served.status, 1);
    EXPECT_NE(served.err.find(test.err), std::string::npos) << served.err;
  }
}

}  // namespace
}  // namespace movri::testing
