// movri-vsp-ctl as a user runs it: its outputs and exit statuses, run's pairs
// used with pyserial, and the service's pairs made, listed and removed.

#include "app/ctl/tests/bash_completion.h"
#include "app/ctl/tests/ctl_process.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace movri::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A private HOME and runtime folder: no service listens in it.
class CtlTest : public ::testing::Test {
 protected:
  // Both values point into temporary folders, so the links run makes land under the test's own
  // HOME and leave the user's own pairs alone.
  Environment environment() const {
    return {{"HOME", home_.path().string()}, {"XDG_RUNTIME_DIR", runtime_.path().string()}};
  }
  // Puts the tool's path in front of the arguments, so a case lists what a user types after the
  // tool's name.
  Finished ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), environment());
  }
  // Follows from the HOME that environment() hands out; the run test compares whole link paths
  // against it, so the two have to change together.
  fs::path link_folder() const { return home_.path() / ".movri" / "vsp"; }
  // The folder may never have been made, when a command is refused early. That is asked first,
  // because is_empty throws on a path that does not exist.
  bool no_links_left() const { return !fs::exists(link_folder()) || fs::is_empty(link_folder()); }

  TempFolder home_;
  TempFolder runtime_;
};

// One command line and what it must give. The status is compared exactly, while out and err are
// searched for as substrings, so an empty part is found in any output and does not demand silence.
struct OutputCase {
  std::vector<std::string> arguments;
  int status;
  std::string out;  // a part of stdout
  std::string err;  // a part of stderr
};

// Runs the table with no service listening. Status 2 marks a command line that was not understood,
// 1 one that was understood but could not be carried out; once run starts its command, the status
// is the command's own, or 128 plus the signal that ended it: SIGTERM is 15, so 143.
TEST_F(CtlTest, AnswersEachCommandLineWithItsOutputAndStatus) {
  // Shared by the cases that need a running service and find none; create is told apart by a
  // different hint.
  const std::string not_running = "systemctl --user start movri-vsp";
  const std::vector<OutputCase> cases{
      {{"--version"}, 0, std::string(MOVRI_VERSION) + "\n", ""},
      {{"--help"}, 0, "run NAME... [-- COMMAND...]", ""},
      {{"list", "--help"}, 0, "Usage: movri-vsp-ctl", ""},
      {{}, 2, "", "missing command"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
      {{"list", "--raw"}, 2, "", "unknown option '--raw'"},
      {{"list", "demo"}, 2, "", "unexpected argument 'demo'"},
      {{"create", "one", "two"}, 2, "", "unexpected argument 'two'"},
      {{"create", "--remote"}, 2, "", "--remote needs a value"},
      {{"create", "--device"}, 2, "", "--device needs a value"},
      {{"create", "board", "--remote", "tcp://127.0.0.1:9", "--device", "/dev/ttyUSB0"}, 2, "",
       "give --remote or --device, not both"},
      {{"remove"}, 2, "", "missing the pair's NAME"},
      {{"save"}, 2, "", "missing the pair's NAME"},
      {{"pace", "demo"}, 2, "", "missing on or off"},
      {{"pace", "demo", "maybe"}, 2, "", "pace takes on or off, not 'maybe'"},
      {{"monitor", "demo", "--raw", "sideways"}, 2, "", "--raw takes a_to_b or b_to_a, not 'sideways'"},
      // Nothing in the help that a shell reads as a redirection when it is copied.
      {{"--help"}, 0, "monitor NAME [--raw a_to_b|b_to_a]", ""},
      {{"serve"}, 2, "", "missing the pair's NAME"},
      {{"serve", "demo", "--listen"}, 2, "", "--listen needs a value"},
      {{"serve", "demo", "--side", "c"}, 2, "", "--side takes a or b, not 'c'"},
      {{"unserve", "demo", "--raw"}, 2, "", "unknown option '--raw'"},
      {{"share", "demo", "--raw"}, 2, "", "unknown option '--raw'"},
      {{"unshare", "demo"}, 2, "", "missing the TAP to remove"},
      {{"run"}, 2, "", "missing the pair's NAME"},
      {{"run", "demo", "--"}, 2, "", "nothing to run after '--'"},
      {{"list"}, 1, "", not_running},
      {{"create", "demo"}, 1, "", "movri-vsp-headless --serve"},
      {{"remove", "demo"}, 1, "", not_running},
      {{"monitor", "demo"}, 1, "", not_running},
      {{"run", "bad/name", "--", "true"}, 1, "", "movri-vsp-ctl: Not understood: Not a valid pair name: bad/name\n"},
      {{"run", "demo", "demo", "--", "true"}, 1, "", "movri-vsp-ctl: Not understood: A pair of this name already exists: demo\n"},
      // Names whose variables would be the same.
      {{"run", "a-b", "a_b", "--", "true"}, 1, "",
       "movri-vsp-ctl: the pairs a-b and a_b would both be given MOVRI_VSP_A_B_A and MOVRI_VSP_A_B_B"},
      {{"run", "x", "X", "--", "true"}, 1, "", "the pairs x and X would both be given MOVRI_VSP_X_A"},
      {{"run", "\u00e9", "\u00fc", "--", "true"}, 1, "", "the pairs \u00e9 and \u00fc would both be given MOVRI_VSP____A"},
      // A command that cannot start: as a shell says, 127 for none by that name, 126 for one that cannot run.
      {{"run", "demo", "--", "/nonexistent/program"}, 127, "", "cannot run /nonexistent/program"},
      {{"run", "demo", "--", "no-such-program-anywhere"}, 127, "", "cannot run no-such-program-anywhere"},
      {{"run", "demo", "--", "/"}, 126, "", "cannot run /"},
      {{"run", "demo", "--", "sh", "-c", "exit 7"}, 7, "", "MOVRI_VSP_DEMO_A="},
      {{"run", "demo", "--", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "", ""},
  };
  for (const auto& test : cases) {
    // Joins the arguments into the trace, so a failure names the command line it came from instead
    // of a place in the table.
    std::string shown;
    for (const auto& argument : test.arguments) shown += " " + argument;
    SCOPED_TRACE("movri-vsp-ctl" + shown);
    Finished finished = ctl(test.arguments);
    EXPECT_EQ(finished.status, test.status) << finished.err;
    EXPECT_NE(finished.out.find(test.out), std::string::npos) << finished.out;
    EXPECT_NE(finished.err.find(test.err), std::string::npos) << finished.err;
    // A usage error must also point to the help, whichever message came before it. Checking it
    // here spares each status 2 case from repeating the text.
    if (test.status == 2) {
      EXPECT_NE(finished.err.find("Try 'movri-vsp-ctl --help'"), std::string::npos);
    }
    // Checked after every case, as run must take its links away also when its command fails, is
    // killed or cannot be started.
    EXPECT_TRUE(no_links_left());
  }
}

// The last word is the one being completed, and an empty one asks for whatever may come next.
// Offers are compared whole, one to a line: after off, the two directions remain but off is not
// offered again, and after --drop nothing is, since a value is due there.
TEST_F(CtlTest, CompletesFaultsDirectionsAndOptions) {
  struct Case {
    std::vector<std::string> words;
    const char* offered;
  };
  for (const Case& each : {
           Case{{"movri-vsp-ctl", "fau"}, "fault\n"},
           Case{{"movri-vsp-ctl", "fault", "demo", ""}, "a_to_b\nb_to_a\noff\n"},
           Case{{"movri-vsp-ctl", "fault", "demo", "off", ""}, "a_to_b\nb_to_a\n"},
           Case{{"movri-vsp-ctl", "fault", "demo", "a_to_b", "--d"}, "--delay\n--drop\n"},
           Case{{"movri-vsp-ctl", "fault", "demo", "a_to_b", "--drop", ""}, ""},
           Case{{"movri-vsp-ctl", "fault", "demo", "b_to_a", "--h"}, "--hangup\n--hangup-ms\n"},
       }) {
    Finished offered = completions(each.words, environment());
    EXPECT_EQ(offered.status, 0) << offered.err;
    EXPECT_EQ(offered.out, each.offered) << each.words.back();
  }
}

TEST_F(CtlTest, CompletesRawsDirectionWithWordsAShellTakesAsTheyAre) {
  Finished offered = completions({"movri-vsp-ctl", "monitor", "demo", "--raw", ""}, environment());
  EXPECT_EQ(offered.status, 0) << offered.err;
  EXPECT_EQ(offered.out, "a_to_b\nb_to_a\n");
  // Either, given as offered, is taken.
  for (std::string direction : {"a_to_b", "b_to_a", "a>b", "b>a"}) {
    // The spellings a>b and b>a are accepted too, although completion does not offer them.
    Finished monitor = ctl({"monitor", "demo", "--raw", direction});
    // A direction that is not understood ends with 2, as sideways does in the table above. Status
    // 1 therefore shows that the argument was accepted and the command went on to look for the
    // service.
    EXPECT_EQ(monitor.status, 1) << direction << ": " << monitor.err;  // no service here: not a usage error
  }
}

TEST_F(CtlTest, RunGivesTheCommandBothLinksOfEachPairAndPassesOnItsStatus) {
  // The script gets 3 as its first argument, and the same 3 must come back as run's status. The
  // names after it are in the form the variables use: sim-2 becomes SIM_2.
  Finished finished = ctl({"run", "dev", "sim-2", "--", "/usr/bin/python3", MOVRI_BOTH_LINKS, "3", "DEV", "SIM_2"});
  EXPECT_EQ(finished.status, 3) << finished.err;
  const fs::path links = link_folder();
  // The command's standard output is its own; the links are said beside it.
  EXPECT_EQ(finished.out, "");
  // Compared whole, so the order counts too: pairs as given on the command line, a before b. The
  // link keeps the pair's name as typed, sim-2-a, while the variable has it in capitals with an
  // underscore.
  EXPECT_EQ(finished.err, "MOVRI_VSP_DEV_A=" + (links / "dev-a").string() + "\n" +
                              "MOVRI_VSP_DEV_B=" + (links / "dev-b").string() + "\n" +
                              "MOVRI_VSP_SIM_2_A=" + (links / "sim-2-a").string() + "\n" +
                              "MOVRI_VSP_SIM_2_B=" + (links / "sim-2-b").string() + "\n");
  EXPECT_TRUE(no_links_left());
}

TEST_F(CtlTest, RunLeavesTheCommandsStandardOutputToIt) {
  // A line of JSON stands for output that another program will parse, where one extra line from
  // run would spoil it.
  Finished finished = ctl({"run", "dut", "--", "sh", "-c", "echo '{\"ok\":true}'"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out, "{\"ok\":true}\n");
  EXPECT_NE(finished.err.find("MOVRI_VSP_DUT_B="), std::string::npos) << finished.err;
}

// With no command to own standard output, the links are printed there, so this test reads
// stdout_line where the tests with a command look at standard error.
TEST_F(CtlTest, RunWithoutACommandKeepsThePairsUntilStopped) {
  // Each signal gets a fresh process, since the first one ends the run it is sent to.
  for (int stop : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(stop);
    CtlProcess run({MOVRI_CTL, "run", "demo"}, environment());
    // Waiting for both lines also makes sure the pair has been announced before anything opens it.
    // The first line is side a, the second side b.
    auto a = run.stdout_line(10s);
    auto b = run.stdout_line(10s);
    ASSERT_TRUE(a && b);
    // Keeps what follows the equals sign: MOVRI_VSP_DEMO_B=/x/demo-b gives /x/demo-b.
    fs::path link_b = b->substr(b->find('=') + 1);
    // A program opens the link while the pairs last.
    Finished used = run_program({"/usr/bin/python3", MOVRI_BOTH_LINKS, "0", "DEMO"},
                                {{"MOVRI_VSP_DEMO_A", a->substr(a->find('=') + 1)},
                                 {"MOVRI_VSP_DEMO_B", link_b.string()}});
    EXPECT_EQ(used.status, 0) << used.err;
    run.signal(stop);
    // Stopping is the normal way to end a run without a command, so the status is 0 and not 128
    // plus the signal.
    EXPECT_EQ(run.finish(10s).status, 0);
    // symlink_status looks at the link itself. A plain exists would follow it and answer false for
    // a link left dangling, hiding the leftover this line is meant to find.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_b)));
  }
}

TEST_F(CtlTest, RunPassesASignalSentToItAloneOnToTheCommand) {
  // The sleep of 30 seconds is far longer than the 5 that finish waits below, so a run that kept
  // waiting for its command to end by itself could not pass.
  CtlProcess run({MOVRI_CTL, "run", "demo", "--", "sleep", "30"}, environment());
  // This first line is side a's and is only waited for; the next one, side b's, is kept for its
  // path.
  ASSERT_TRUE(run.stderr_line(10s));
  auto b = run.stderr_line(10s);
  ASSERT_TRUE(b);
  run.signal(SIGTERM);
  // sleep ends by the signal at once, and the pair goes with the command.
  EXPECT_EQ(run.finish(5s).status, 128 + SIGTERM);
  // Asked of the link itself, as in the test above, so that a dangling one still counts as left
  // behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(b->substr(b->find('=') + 1))));
}

}  // namespace
}  // namespace movri::testing
