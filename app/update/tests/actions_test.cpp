/*
 * Runs the update commands that act on the desktop and checks what reaches it. A script named
 * xdg-open, put first on PATH, leaves one file per run in a record folder, and the tests read
 * those files back to see which folder or address was opened. Revealing a package is tried with no
 * session bus, an unreachable one, one that never answers, and a real private one with and without
 * a file manager; whenever no file manager can be asked, the folder has to be opened through the
 * script instead. The environment and the current folder belong to the whole process, so each test
 * sets its variables before it calls a command.
 */
#include "app/update/tests/command_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// A stand-in for the desktop's opener, first on PATH: each run writes its
// arguments, one per line, to a file of its own.
constexpr const char* stand_in_opener = R"(#!/bin/sh
out="$MOVRI_OPENER_RECORD/call-$$"
printf '%s\n' "$@" > "$out.tmp" && mv "$out.tmp" "$out"
)";

// Gives each test a scratch folder with the recording opener, an empty record and an empty runtime
// folder, and points the environment at them.
class UpdateActions : public UpdateCommands {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    fs::create_directories(record());
    fs::create_directories(runtime_dir());
    write_file(bin() / "xdg-open", stand_in_opener);
    // Without the execute bit the PATH search would pass over the script.
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    original_path = std::getenv("PATH");
    // The old PATH stays behind the script's folder: the script itself needs mv, and dbus-daemon
    // is looked up by name as well.
    setenv("PATH", (bin().string() + ":" + original_path).c_str(), 1);
    // Started processes inherit this variable; it is how the script learns where to write.
    setenv("MOVRI_OPENER_RECORD", record().c_str(), 1);
    // No session bus unless a test starts one.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // D-Bus clients may fall back to $XDG_RUNTIME_DIR/bus when no address is set. An empty folder
    // keeps them off the desktop's real bus.
    setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
  }
  // Only PATH is put back; SetUp sets or clears the other variables again before each test of this
  // fixture.
  void TearDown() override { setenv("PATH", original_path.c_str(), 1); }

  fs::path bin() const { return scratch.path() / "bin"; }
  fs::path record() const { return scratch.path() / "record"; }
  fs::path runtime_dir() const { return scratch.path() / "runtime"; }

  // The arguments of each opener run, once `expected` runs have finished
  // writing (or after five seconds).
  Calls opener_calls(std::size_t expected) {
    // Returns all the runs it finds, not just `expected` of them, so an equality check also
    // catches a run too many. With 0 expected it looks once and returns at once.
    Calls calls;
    for (int tries = 0; tries < 500; ++tries) {
      // Each try reads the folder from the start, so the runs of the last try must go.
      calls.clear();
      for (const auto& entry : fs::directory_iterator(record())) {
        // The script writes to a .tmp name and renames it when done, so a file without that ending
        // is complete.
        if (entry.path().extension() == ".tmp") continue;
        std::vector<std::string> arguments;
        std::istringstream lines(read_file(entry.path()));
        // One line is one argument; an argument with a line break in it would show up as two.
        for (std::string line; std::getline(lines, line);) arguments.push_back(line);
        calls.push_back(arguments);
      }
      if (calls.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls;
  }

  TempFolder scratch;
  std::string original_path;
};

TEST_F(UpdateActions, PlatformIsLinux) {
  auto answer = call("update_platform", Json::object());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "linux");
}

// An existing package and an empty path get the same answer, so the path plays no part in it.
TEST_F(UpdateActions, ApplyAnswersItsFixedTextAndTouchesNothing) {
  write_file(scratch.path() / "package.deb", "package");
  for (std::string path : {(scratch.path() / "package.deb").string(), std::string()}) {
    auto answer = call("update_apply", {{"newPath", path}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "一键更新目前仅 Windows 免安装版;macOS 请下载包解压覆盖旧 .app,Linux 双击 .deb 安装");
  }
  EXPECT_EQ(read_file(scratch.path() / "package.deb"), "package");
  // The key is spelled newPath; new_path counts as missing.
  auto missing = call("update_apply", {{"new_path", "x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("'newPath'"), std::string::npos) << missing.error();
}

TEST_F(UpdateActions, OpenHandsTheAddressToTheOpenerAsOneArgument) {
  // The space, quotes, & and $( ) would be split or run if a shell came between the command and
  // the opener.
  std::string address = "https://www.example.com/software/movri-vsp?a=1&b=$(touch x) 'y'";
  auto answer = call("update_open", {{"url", address}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json());
  EXPECT_EQ(opener_calls(1), Calls({{address}}));
}

TEST_F(UpdateActions, OpenRefusesOtherAddressesWithoutStartingAnything) {
  for (std::string address : {"ftp://host/file", "HTTP://host/", "Https://host/", "javascript:alert(1)",
                              "-https://host/", " https://host/", "", "file:///etc/passwd"}) {
    auto answer = call("update_open", {{"url", address}});
    ASSERT_FALSE(answer.ok()) << address;
    EXPECT_EQ(answer.error(), "非法链接: " + address);
  }
  // One permitted address marks the end. opener_calls(1) waits for its run, and the pause before
  // gives a run wrongly started by the loop time to show up as a second entry.
  ASSERT_TRUE(call("update_open", {{"url", "http://host/"}}).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(opener_calls(1), Calls({{"http://host/"}}));
}

TEST_F(UpdateActions, AnOpenerThatCannotStartIsReported) {
  // This folder is never created, so no opener can be found. Without a bus, update_reveal depends
  // on the opener too and fails for the same reason, under its own prefix.
  setenv("PATH", (scratch.path() / "empty").c_str(), 1);
  auto opened = call("update_open", {{"url", "https://host/"}});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "打开链接失败: No such file or directory");
  auto revealed = call("update_reveal", {{"path", "/tmp"}});
  ASSERT_FALSE(revealed.ok());
  EXPECT_EQ(revealed.error(), "打开目录失败: No such file or directory");
}

TEST_F(UpdateActions, RevealWithoutASessionBusOpensTheFolder) {
  // The temp folder's own path may contain links; the command resolves them, so the expected
  // folders have to be resolved as well.
  fs::path packages = fs::canonical(scratch.path()) / "packages";
  fs::create_directories(packages);
  write_file(packages / "movri-vsp.deb", "");
  fs::create_symlink(packages / "movri-vsp.deb", scratch.path() / "link.deb");
  auto previous = fs::current_path();
  // The relative cases are resolved against the process's current folder, which is put back after
  // the loop.
  fs::current_path(scratch.path());

  struct Case {
    std::string path;
    std::string folder_opened;
  };
  // The last two paths do not exist and still succeed: their parent folder is handed to the opener
  // without a check that it is there.
  const Case cases[] = {
      {(packages / "movri-vsp.deb").string(), packages.string()},
      {"packages/movri-vsp.deb", packages.string()},          // relative: made absolute
      {"link.deb", packages.string()},                        // links resolved
      {"-missing/-file.deb", (fs::canonical(scratch.path()) / "-missing").string()},  // never an option
      {"/no/such/folder/file.deb", "/no/such/folder"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, or opener_calls(1) could return at once with the run of the case
    // before.
    fs::remove_all(record());
    fs::create_directories(record());
    auto answer = call("update_reveal", {{"path", c.path}});
    ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.error();
    EXPECT_EQ(*answer, Json());
    EXPECT_EQ(opener_calls(1), Calls({{c.folder_opened}})) << c.path;
  }
  fs::current_path(previous);

  // An address nobody listens on has to end the same way as having no address at all.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  fs::remove_all(record());
  fs::create_directories(record());
  ASSERT_TRUE(call("update_reveal", {{"path", (packages / "movri-vsp.deb").string()}}).ok());
  EXPECT_EQ(opener_calls(1), Calls({{packages.string()}}));
}

// A session bus that takes connections and never answers: its socket
// listens, nobody accepts.
class HungSessionBus {
 public:
  explicit HungSessionBus(const fs::path& socket_path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array (108 bytes on Linux). snprintf ends the text within it, so
    // the scratch path must be short enough to fit whole.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // The kernel completes connections into the listen queue without an accept. A client therefore
    // connects and then waits for a reply to its first bytes.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0)
      throw std::runtime_error("cannot make the hung bus");
    // this-> is needed because the local sockaddr_un has the same name.
    this->address = "unix:path=" + socket_path.string();
  }
  ~HungSessionBus() { hang_up(); }

  // Resets every waiting connection, which frees a client stuck on it.
  void hang_up() {
    // Leaves -1 behind, so the destructor does nothing after a test has already hung up.
    if (listener_ >= 0) close(std::exchange(listener_, -1));
  }

  std::string address;

 private:
  int listener_ = -1;
};

TEST_F(UpdateActions, RevealDoesNotWaitForeverOnAHungSessionBus) {
  HungSessionBus bus(scratch.path() / "hung-bus");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
  fs::path package = fs::canonical(scratch.path()) / "movri-vsp.deb";
  write_file(package, "");

  // Runs on another thread so that this one can time it and free it if it is stuck.
  auto revealed = std::async(std::launch::async, [&] { return call("update_reveal", {{"path", package.string()}}); });
  bool answered_in_time = revealed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Must come before get(): a call still stuck on the bus would block get(), and also the future's
  // destructor, which waits for an async task. The verdict was stored beforehand, so hanging up
  // cannot turn a late answer into a pass.
  bus.hang_up();
  EXPECT_TRUE(answered_in_time);
  auto answer = revealed.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(opener_calls(1), Calls({{package.parent_path().string()}}));
}

// A session bus of the test's own.
class PrivateSessionBus {
 public:
  // Returns once the daemon has printed its address, so a test can use the bus straight away.
  explicit PrivateSessionBus(const fs::path& folder) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    // --nofork keeps the daemon in the process that was started, so daemon_ is the right one to
    // signal later.
    daemon_ = start_process({"dbus-daemon", "--session", "--nofork", "--print-address",
                             "--address=unix:path=" + (folder / "bus").string()},
                            -1, output[1]);
    // With our copy of the write end still open, the read below would never see the end of the
    // pipe if the daemon died without printing.
    close(output[1]);
    for (char c; read(output[0], &c, 1) == 1 && c != '\n';) address += c;
    close(output[0]);
    if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
  }
  ~PrivateSessionBus() {
    kill(daemon_, SIGTERM);
    // Reaps the daemon, so no zombie is left and its socket is no longer served when the scratch
    // folder goes.
    wait_for_process(daemon_);
  }

  std::string address;

 private:
  pid_t daemon_;
};

// Owns the file manager's name on a bus and records the ShowItems calls it receives.
class StandInFileManager {
 public:
  explicit StandInFileManager(const std::string& address) {
    // Together these make GDBus log in as a client and register with the bus, which a connection
    // needs before it can own a name.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (connection_ == nullptr) throw std::runtime_error("cannot reach the test bus");
    // Added before the name is requested, so no call addressed to that name can arrive unseen.
    g_dbus_connection_add_filter(connection_, &StandInFileManager::filter, this, nullptr);
    // Synchronous: the name request has been answered when the constructor returns, and the test
    // may call update_reveal right after it.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (owned == nullptr) throw std::runtime_error("cannot own the file manager's name");
    g_variant_unref(owned);
  }
  ~StandInFileManager() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Returns a copy made under the lock. After five seconds it returns whatever has arrived, and
  // the caller's comparison then fails.
  Calls wait_for_calls(std::size_t expected) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= expected; });
    return calls_;
  }

 private:
  // GDBus runs filters on its own worker thread, hence the mutex around calls_. They see outgoing
  // messages too, which `incoming` rules out.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (incoming && g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.FileManager1") == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), "ShowItems") == 0) {
      std::vector<std::string> uris;
      GVariant* body = g_dbus_message_get_body(message);
      // An array of strings and one string. Unpacking a body of another type is an error in GLib;
      // such a call is recorded with no URIs, so it still shows up in the comparison.
      if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(ass)"))) {
        GVariantIter* iter = nullptr;
        const gchar* startup_id = nullptr;
        const gchar* uri = nullptr;
        // "&s" lends pointers into the message, so each URI is copied into a std::string below.
        // The iterator is newly allocated and has to be freed.
        g_variant_get(body, "(as&s)", &iter, &startup_id);
        while (g_variant_iter_loop(iter, "&s", &uri)) uris.emplace_back(uri);
        g_variant_iter_free(iter);
      }
      auto* manager = static_cast<StandInFileManager*>(self);
      std::lock_guard lock(manager->mutex_);
      manager->calls_.push_back(std::move(uris));
      manager->arrived_.notify_all();
    }
    return message;
  }

  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  Calls calls_;
};

TEST_F(UpdateActions, RevealAsksTheFileManagerOnTheSessionBus) {
  PrivateSessionBus bus(scratch.path());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
  // The spaces check the escaping: the URI must carry them as %20.
  fs::path package = fs::canonical(scratch.path()) / "movri vsp 1.2.3.deb";
  write_file(package, "");

  {
    // Nobody serves the name: the folder opens instead.
    ASSERT_TRUE(call("update_reveal", {{"path", package.string()}}).ok());
    EXPECT_EQ(opener_calls(1), Calls({{package.parent_path().string()}}));
    // Clears the fallback's run, so that the last check sees only what happens after the file
    // manager has appeared.
    fs::remove_all(record());
    fs::create_directories(record());
  }

  // Declared after the bus, so it disconnects before the daemon is stopped.
  StandInFileManager file_manager(bus.address);
  auto answer = call("update_reveal", {{"path", package.string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  gchar* uri = g_filename_to_uri(package.c_str(), nullptr, nullptr);
  EXPECT_EQ(file_manager.wait_for_calls(1), Calls({{uri}}));
  g_free(uri);
  // Time for an opener wrongly started alongside the file manager to leave its record;
  // opener_calls(0) does not wait by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(opener_calls(0).empty());
}

}  // namespace
}  // namespace movri::testing
