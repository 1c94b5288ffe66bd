// Saved captures: the text line, the raw files, names that never overwrite,
// and the folder they go to.

#include "core/monitor/capture_file.h"
#include "core/monitor/capture_folder.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Reads in binary so that bytes such as 00 or ff and line ends compare exactly. A file that cannot
// be opened also gives an empty string, so an empty result alone does not show that the file
// exists.
std::string contents(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

// Sets a variable (or unsets it for nullopt) for the object's life.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, because the pointer from
  // getenv() may not survive setenv() or unsetenv(). tzset() makes the C library take up a changed
  // TZ at once; localtime_r() is not required to look at it again by itself.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
    ::tzset();
  }
  // Objects in one scope are destroyed in reverse order, so nested changes of one variable unwind
  // properly: in TextLines the inner object puts back UTC, then the outer one puts back what the
  // process started with.
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
    ::tzset();
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// 2026-12-15 11:30:05.000042 UTC
constexpr std::int64_t noon_us = 1797334205'000042;

// The second chunk gives its length, 6, because its first byte is zero and would otherwise end the
// string at once. Its time is 42 + 999,958 = 1,000,000 microseconds past second 05, so it must
// print as 06.000000, which checks the carry into the seconds.
const std::vector<TrafficChunk> exchange = {
    {7, TrafficDirection::a_to_b, noon_us, "hello\n"},
    {8, TrafficDirection::b_to_a, noon_us + 999'958, std::string("\x00\x7f\x80\xff ~", 6)},
    {9, TrafficDirection::a_to_b, noon_us + 1'000'000, "!"},
};

TEST(CaptureFile, TextLines) {
  ScopedEnv utc("TZ", "UTC");
  const std::vector<std::string> lines = {
      "2026-12-15 11:30:05.000042 A>B 68 65 6c 6c 6f 0a |hello.|",
      "2026-12-15 11:30:06.000000 B>A 00 7f 80 ff 20 7e |.... ~|",
      "2026-12-15 11:30:06.000042 A>B 21 |!|",
  };
  // The expected lines are matched by index, so a chunk added to the exchange needs a line at the
  // same place in the list.
  for (std::size_t i = 0; i < exchange.size(); ++i) EXPECT_EQ(capture_line(exchange[i]), lines[i]);
  // Paris is one hour ahead of UTC in December, so the same moment moves from 11:30 to 12:30.
  ScopedEnv paris("TZ", "Europe/Paris");
  EXPECT_TRUE(capture_line(exchange[0]).starts_with("2026-12-15 12:30:05.000042 A>B")) << "local time";
}

// A line event is a line of its own: the side's letter alone, then what changed.
TEST(CaptureFile, LineEventLines) {
  ScopedEnv utc("TZ", "UTC");
  struct Case {
    TrafficDirection dir;
    LineEvent event;
    std::string line;
  };
  // For most kinds the letter is the side the direction starts from, so a_to_b gives A. A
  // break_sent event is told from the receiving end instead: a_to_b gives "B break received".
  const std::vector<Case> cases = {
      {TrafficDirection::a_to_b, {LineEventKind::dtr, true}, "A DTR on"},
      {TrafficDirection::b_to_a, {LineEventKind::dtr, false}, "B DTR off"},
      {TrafficDirection::a_to_b, {LineEventKind::rts, false}, "A RTS off"},
      {TrafficDirection::b_to_a, {LineEventKind::ri, true}, "B RI on"},
      {TrafficDirection::a_to_b, {LineEventKind::break_held, true}, "A break on"},
      {TrafficDirection::b_to_a, {LineEventKind::break_held, false}, "B break off"},
      {TrafficDirection::a_to_b, {LineEventKind::break_sent, true}, "B break received"},
      {TrafficDirection::b_to_a, {LineEventKind::break_sent, true}, "A break received"},
  };
  for (const Case& c : cases) {
    // The data is empty, so the text after the time can come only from the event.
    TrafficChunk chunk{3, c.dir, noon_us, "", false, c.event};
    EXPECT_EQ(capture_line(chunk), "2026-12-15 11:30:05.000042 " + c.line);
  }
}

TEST(CaptureFile, SavesTextAndRawWithoutOverwriting) {
  ScopedEnv utc("TZ", "UTC");
  TempHome home;
  fs::path folder = home.path() / "Downloads" / "Movri VSP captures";  // made on the way

  auto text = save_capture(folder, "pty-demo-1", exchange, CaptureFormat::text);
  ASSERT_TRUE(text) << text.error();
  ASSERT_EQ(text->size(), 1u);
  EXPECT_EQ((*text)[0], folder / "pty-demo-1.txt");
  std::string expected;
  for (const auto& chunk : exchange) expected += capture_line(chunk) + "\n";
  EXPECT_EQ(contents((*text)[0]), expected);

  // The raw format keeps no times or direction marks, so each direction gets its own file. Chunks
  // 7 and 9 both run from A to B and are joined without a separator, giving "hello\n!".
  auto raw = save_capture(folder, "pty-demo-1", exchange, CaptureFormat::raw);
  ASSERT_TRUE(raw) << raw.error();
  ASSERT_EQ(raw->size(), 2u);
  EXPECT_EQ((*raw)[0], folder / "pty-demo-1-a_to_b.bin");
  EXPECT_EQ((*raw)[1], folder / "pty-demo-1-b_to_a.bin");
  EXPECT_EQ(contents((*raw)[0]), "hello\n!");
  EXPECT_EQ(contents((*raw)[1]), exchange[1].data);

  // Saved again: new names, the first files untouched. A raw pair takes a
  // number free for both of its files.
  std::ofstream(folder / "pty-demo-1-2-b_to_a.bin") << "someone else's";
  // Text and raw names are numbered apart: the foreign raw file with number 2 does not stop the
  // text capture from becoming pty-demo-1-2.txt. An exchange without chunks is still saved
  // successfully.
  auto text_again = save_capture(folder, "pty-demo-1", {}, CaptureFormat::text);
  // The unnumbered raw names are taken by the first save, and number 2 is taken for b_to_a only.
  // Using it for a_to_b alone would split the pair, so both files must move on to number 3.
  auto raw_again = save_capture(folder, "pty-demo-1", exchange, CaptureFormat::raw);
  ASSERT_TRUE(text_again && raw_again);
  EXPECT_EQ((*text_again)[0], folder / "pty-demo-1-2.txt");
  EXPECT_EQ(contents((*text_again)[0]), "");
  EXPECT_EQ((*raw_again)[0], folder / "pty-demo-1-3-a_to_b.bin");
  EXPECT_EQ(contents((*text)[0]), expected);
  EXPECT_EQ(contents(folder / "pty-demo-1-2-b_to_a.bin"), "someone else's");
  EXPECT_FALSE(fs::exists(folder / "pty-demo-1-2-a_to_b.bin")) << "a half-made pair was left behind";

  // A folder that cannot be made: a clear error, nothing written.
  std::ofstream(home.path() / "file") << "x";
  // A regular file stands where a parent folder is needed. That fails even for root, whom
  // permission bits would not stop.
  auto refused = save_capture(home.path() / "file" / "captures", "pty-demo-1", exchange, CaptureFormat::text);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("cannot make the folder " + (home.path() / "file" / "captures").string()))
      << refused.error();

  // A link in the capture's place is not followed.
  fs::create_symlink(home.path() / "elsewhere", folder / "pty-link.txt");
  // The link's target does not exist, so a check that follows links would call the name free, and
  // a plain creating open would then make the target. The name has to count as taken by the link
  // itself, which leads to number 2.
  auto beside = save_capture(folder, "pty-link", exchange, CaptureFormat::text);
  ASSERT_TRUE(beside);
  EXPECT_EQ((*beside)[0], folder / "pty-link-2.txt");
  EXPECT_FALSE(fs::exists(home.path() / "elsewhere"));
}

TEST(CaptureFolder, TheUsersDownloadsFolder) {
  TempHome home;
  const fs::path h = home.path();
  struct Case {
    std::string name;
    std::optional<std::string> user_dirs;  // the contents of ~/.config/user-dirs.dirs
    fs::path folder;
  };
  // A relative value without $HOME is not accepted as a folder, so the last case falls back to
  // Downloads under the home, just as when there is no user-dirs.dirs at all.
  const std::vector<Case> cases = {
      {"no user dirs", std::nullopt, h / "Downloads"},
      {"under home", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       h / "Téléchargements"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
      {"not understood", "XDG_DOWNLOAD_DIR=Downloads\n", h / "Downloads"},
  };
  // A value inherited from the machine running the tests would send the lookup away from the
  // .config folder that the cases fill.
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  for (const auto& c : cases) {
    fs::create_directories(h / ".config");
    // Each case starts without the file of the case before. The stream below is a temporary,
    // closed at the end of its statement, so its text is on disk before capture_folder() reads it.
    fs::remove(h / ".config" / "user-dirs.dirs");
    if (c.user_dirs) std::ofstream(h / ".config" / "user-dirs.dirs") << *c.user_dirs;
    auto folder = capture_folder();
    ASSERT_TRUE(folder) << c.name;
    EXPECT_EQ(*folder, c.folder / "Movri VSP captures") << c.name;
  }
  fs::create_directories(h / "cfg");
  std::ofstream(h / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n";
  // The .config folder still holds the last case's file, which leads to Downloads; getting "dl"
  // shows that XDG_CONFIG_HOME takes precedence over it.
  ScopedEnv config("XDG_CONFIG_HOME", (h / "cfg").string());
  EXPECT_EQ(*capture_folder(), h / "dl" / "Movri VSP captures");

  // Declared after the temporary home, so HOME is put back before that home is destroyed.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(capture_folder().error(), "cannot find the Downloads folder: HOME is not set");
}

// Another user who could change the captures folder could swap a capture
// for a link of their choosing, or read what the user's devices said: the
// folder is the user's alone, and so is each capture.
TEST(CaptureFolder, IsTheUsersAloneAndRefusedWhereAnotherUserHasAHand) {
  constexpr uid_t other = 4242;  // tests run as root: chown makes the folder another user's
  struct Case {
    std::string name;
    std::function<void(const fs::path& home)> arrange;
    std::string refusal;  // empty: saved
  };
  // The mode is set with chmod() because the umask would trim one given at creation. A failed
  // assertion leaves only this lambda, not the test. Parent folders made on the way stay the test
  // user's own.
  auto owned_by_other = [](const fs::path& folder, unsigned mode) {
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  };
  const std::vector<Case> cases = {
      {"fresh", [](const fs::path&) {}, ""},
      {"Downloads is a link into another user's shared folder",
       [&](const fs::path& home) {
         owned_by_other(home / "shared", 01777);
         fs::create_directory_symlink(home / "shared", home / "Downloads");
       },
       "another user"},
      {"the captures folder is another user's",
       [&](const fs::path& home) { owned_by_other(home / "Downloads" / "Movri VSP captures", 0777); }, "another user"},
      {"the captures folder is a link to another user's folder",
       [&](const fs::path& home) {
         // Mode 0700 lets nobody but the owner write, so this case can be refused only for the
         // ownership of the link's target, not for loose permissions.
         owned_by_other(home / "theirs", 0700);
         fs::create_directories(home / "Downloads");
         fs::create_directory_symlink(home / "theirs", home / "Downloads" / "Movri VSP captures");
       },
       "another user"},
      {"others may write to the captures folder",
       [&](const fs::path& home) {
         // The reverse of the cases above: the owner is right and only the mode is wrong.
         fs::create_directories(home / "Downloads" / "Movri VSP captures");
         ::chmod((home / "Downloads" / "Movri VSP captures").c_str(), 0777);
       },
       "other users may write to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    c.arrange(home.path());
    // The path is worked out without judging it: this succeeds in the refused cases too, and the
    // refusal comes from save_capture().
    auto folder = capture_folder();
    ASSERT_TRUE(folder);
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test early.
    mode_t saved_umask = ::umask(0);  // even when the umask would let everyone in
    auto saved = save_capture(*folder, "pty-x", exchange, CaptureFormat::text);
    ::umask(saved_umask);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_NE(saved.error().find(c.refusal), std::string::npos) << saved.error();
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    struct stat status{};
    ASSERT_EQ(::stat(folder->c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so an extra
    // one of those would fail the check as well.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((*saved)[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
}

}  // namespace
}  // namespace movri
