// Both programs answer --help and --version and refuse anything else, before
// they open a window or read a line of input.

#include "app/config.h"
#include "base/unique_fd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts a program as a child process with pipes on its three standard streams, and compares its
// exit status and output with a table of option cases. run_program prepares the environment,
// spawns the child, collects both outputs under a deadline and reaps it. expect_options_answered
// runs the table through it and then looks into the help text; the tests give it the program's
// path, its name and the options its usage line should show.
extern char** environ;

namespace movri {
namespace {

using namespace std::chrono_literals;

// The status is also missing when a signal ended the program, since only a normal exit sets it.
struct Outcome {
  std::optional<int> status;  // none when the program did not end by itself in time
  std::string out;
  std::string err;
};

// Runs the program with its standard input open and silent, as a terminal
// would leave it, and no display: one that ignored its options would wait for
// input or fail to open its window instead of answering.
Outcome run_program(const std::string& program, const std::vector<std::string>& arguments) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipes' own descriptors out of the child, which is left with the three
  // copies made by dup2. Otherwise it would hold the writing end of its own input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  // Holding in[1] open is what keeps the child's input silent instead of at its end: a program
  // that reads it waits and runs into the deadline.
  UniqueFd keep_input_open(in[1]), read_out(out[0]), read_err(err[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // DISPLAY is dropped, but WAYLAND_DISPLAY has to name a display that isn't there, because
  // without it a Wayland client tries the default socket name.
  std::vector<std::string> env_text{"WAYLAND_DISPLAY=movri-vsp-no-such-display"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=")) env_text.emplace_back(text);
  }
  std::vector<char*> env, argv{const_cast<char*>(program.c_str())};
  // Pointers are taken only after env_text is complete, since a vector that grows moves its
  // strings and would leave them dangling.
  for (auto& text : env_text) env.push_back(text.data());
  env.push_back(nullptr);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  Outcome outcome;
  // One deadline for the whole run: if four seconds have gone, the next poll waits at most the
  // remaining six.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  pollfd streams[] = {{read_out.get(), POLLIN, 0}, {read_err.get(), POLLIN, 0}};
  std::string* texts[] = {&outcome.out, &outcome.err};
  int open_streams = 2;
  // Both outputs are read together, so the child can't block on a full error pipe while only its
  // output is awaited. The loop ends at end of file on both, which can come only because the
  // parent closed its own writing ends above.
  while (open_streams > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(streams, 2, static_cast<int>(left.count())) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up without data leads to a read of 0, which
      // closes the stream below.
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(streams[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        // poll ignores an entry with a negative descriptor, so a finished stream no longer wakes
        // the loop.
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  // A stream still open here means that the time ran out or poll failed. The child is killed so
  // that waitpid can't wait for it endlessly.
  if (open_streams > 0) ::kill(child, SIGKILL);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  if (open_streams == 0 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
  return outcome;
}

void expect_options_answered(const std::string& program, const std::string& name, const std::string& options) {
  const std::string usage = "Usage: " + name + " [" + options + "]\n";
  const std::string try_help = "Try '" + name + " --help' for more information.\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_start;  // the whole output when out_whole
    bool out_whole;
    std::string err;
  };
  // "--version --help" gives the usage, so help wins over version, while "--help -x" is refused:
  // the whole line is checked before anything is answered. Refusals exit with 2, leave the output
  // empty and write to the error stream only.
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, false, ""},
      {{"-h"}, 0, usage, false, ""},
      {{"--version", "--help"}, 0, usage, false, ""},
      {{"--version"}, 0, std::string(config::version) + "\n", true, ""},
      {{"--bogus"}, 2, "", true, name + ": unknown option '--bogus'\n" + try_help},
      {{"--help", "-x"}, 2, "", true, name + ": unknown option '-x'\n" + try_help},
      {{"demo"}, 2, "", true, name + ": unexpected argument 'demo'\n" + try_help},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE(name + shown);
    Outcome outcome = run_program(program, c.arguments);
    // Fatal, because the next line dereferences the status.
    ASSERT_TRUE(outcome.status.has_value()) << "it did not end by itself; stdout: " << outcome.out;
    EXPECT_EQ(*outcome.status, c.status);
    if (c.out_whole)
      EXPECT_EQ(outcome.out, c.out_start);
    else
      EXPECT_TRUE(outcome.out.starts_with(c.out_start)) << outcome.out;
    EXPECT_EQ(outcome.err, c.err);
  }
  // The help says where the links and the downloads are.
  std::string help = run_program(program, {"--help"}).out;
  EXPECT_NE(help.find("~/.movri/vsp/NAME-a"), std::string::npos) << help;
  EXPECT_NE(help.find("com.movri.vsp/movri-updates"), std::string::npos) << help;
}

TEST(ProgramOptions, Headless) {
  expect_options_answered(MOVRI_HEADLESS, "movri-vsp-headless", "--serve | --help | --version");
  // Its help carries the protocol in brief.
  std::string help = run_program(MOVRI_HEADLESS, {"--help"}).out;
  for (const char* part : {R"("cmd": "<command>")", R"("ok": <result>)", R"("error": "<text>")", "vsp:stats", "SIGTERM",
                           "--serve", "movri-vsp/control.sock"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

#ifdef MOVRI_WINDOW_PROGRAM
TEST(ProgramOptions, Window) { expect_options_answered(MOVRI_WINDOW_PROGRAM, "movri-vsp", "--help | --version"); }
#endif

}  // namespace
}  // namespace movri
