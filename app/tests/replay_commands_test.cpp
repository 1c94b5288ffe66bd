// vsp_report_replay and vsp_replays through the headless host: a report is
// kept per pair and listed with its difference in hex and text, a running
// replay that goes quiet is shown stopped, the report goes with its pair,
// and what cannot be a report is refused in the user's terms.

#include "app/tests/headless_host.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

// Each test sends commands to a headless host and compares the JSON that comes back. The report()
// helper gives a report that is valid as it stands, and the tests change its state or single
// members, so a refusal can be traced to the changed member. Its id is pty-dev, so a test has to
// make the pair named dev before it reports anything. The 100 ms handed to the host is the quiet
// time that the test of a silent replay waits out.
struct ReplayCommandsTest : HeadlessHostTest {
  ReplayCommandsTest() : HeadlessHostTest({"MOVRI_VSP_TEST_REPLAY_QUIET_MS=100"}) {}

  // The numbers agree with each other: 1 of 3 answers, 8 of 24 bytes. A caller that passes
  // "differed" must add a difference itself, because such a report is refused without one.
  static Json report(std::string state = "running") {
    return {{"id", "pty-dev"},       {"side", "b"},   {"file", "meter.twin"},   {"state", state},
            {"answers_given", 1},    {"answers", 3},  {"bytes_matched", 8},     {"bytes_expected", 24}};
  }
};

TEST_F(ReplayCommandsTest, TheLastReportIsKeptAndGoesWithItsPair) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  // A pair with no report is left out of the listing, which is then an empty array and not an
  // error.
  EXPECT_EQ(ok("vsp_replays", Json::object()), Json::array());
  ok("vsp_report_replay", report());
  Json differed = report("differed");
  // The bytes go in as hex under "recorded" and "received"; the listing gives each back twice, as
  // hex and as text.
  differed["difference"] = {{"offset", 13}, {"line", 4}, {"recorded", "04 41 0d"}, {"received", "05 0a"}};
  EXPECT_EQ(ok("vsp_report_replay", differed)["state"], "differed");
  // One entry, not two: the second report took the place of the first. In the text form 04 becomes
  // \x04, 41 becomes A and 0d becomes \r; the backslashes are doubled here because this is JSON.
  EXPECT_EQ(ok("vsp_replays", Json::object()), Json::parse(R"([{"id":"pty-dev","side":"b","file":"meter.twin",
    "state":"differed","answers_given":1,"answers":3,"bytes_matched":8,"bytes_expected":24,
    "difference":{"offset":13,"line":4,"recorded_hex":"04 41 0d","recorded_text":"\"\\x04A\\r\"",
    "received_hex":"05 0a","received_text":"\"\\x05\\n\""}}])"));

  ok("vsp_remove_pair", {{"id", "pty-dev"}});
  // With another pair present, the empty listing below cannot be put down to there being no pairs
  // at all.
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "other"}}}});
  EXPECT_EQ(ok("vsp_replays", Json::object()), Json::array());
}

// A pair made anew under the same id is another pair: the report of the one
// that was removed is not shown on it.
TEST_F(ReplayCommandsTest, APairMadeAnewUnderTheSameIdHasNoReport) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  ok("vsp_report_replay", report("finished"));
  ok("vsp_remove_pair", {{"id", "pty-dev"}});
  // The id is made from provider and name, so it comes out the same. Without this check the empty
  // listing could merely mean that the id had changed.
  EXPECT_EQ(ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}})["id"], "pty-dev");
  EXPECT_EQ(ok("vsp_replays", Json::object()), Json::array());
}

// A tool that was killed says nothing more: its replay is not running forever.
TEST_F(ReplayCommandsTest, ARunningReplayThatGoesQuietIsStopped) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  std::string state;
  // Taken before the report is sent, so the time measured at the end cannot come out shorter than
  // the quiet time itself.
  auto started = std::chrono::steady_clock::now();
  ok("vsp_report_replay", report());
  EXPECT_EQ(ok("vsp_replays", Json::object())[0]["state"], "running");
  // Polls every 10 ms for up to 500 turns, about 5 s, and leaves the loop as soon as the state
  // changes.
  for (int turn = 0; turn < 500 && state != "stopped"; ++turn) {
    state = ok("vsp_replays", Json::object())[0]["state"];
    if (state != "stopped") std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(state, "stopped");
  // The lower bound catches a replay that is declared stopped before its 100 ms of silence are
  // over.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST_F(ReplayCommandsTest, WhatCannotBeAReportIsRefused) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  // Starts from a fresh valid report on each call, so a row carries just the one fault it is
  // about.
  auto with = [](const char* key, Json value) {
    Json args = report();
    args[key] = std::move(value);
    return args;
  };
  Json long_difference = report("differed");
  std::string many;
  // 65 bytes is one more than the 64 that a difference may hold on either side.
  for (int byte = 0; byte < 65; ++byte) many += "41 ";
  long_difference["difference"] = {{"offset", 0}, {"line", 1}, {"recorded", many}, {"received", "41"}};
  Json finished_with_difference = report("finished");
  finished_with_difference["difference"] = {{"offset", 0}, {"line", 1}, {"recorded", "41"}, {"received", "42"}};
  Json bad_hex = report("differed");
  bad_hex["difference"] = {{"offset", 0}, {"line", 1}, {"recorded", "4g"}, {"received", "42"}};
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {with("id", "pty-none"), "端口对不存在: pty-none"},
      {with("side", "c"), "invalid argument 'side' for command vsp_report_replay: must be \"a\" or \"b\""},
      {with("file", std::string(256, 'x')), "invalid argument 'file' for command vsp_report_replay: must be a file name of 1 to 255 bytes"},
      {with("state", "paused"),
       "invalid argument 'state' for command vsp_report_replay: must be \"running\", \"finished\", \"differed\" or \"stopped\""},
      {with("answers", -1), "invalid argument 'answers' for command vsp_report_replay: must be a whole number, 0 or more"},
      {with("answers_given", 4), "invalid argument 'answers_given' for command vsp_report_replay: must not be more than answers"},
      {report("differed"), "invalid argument 'difference' for command vsp_report_replay: missing: the replay differed"},
      {finished_with_difference, "invalid argument 'difference' for command vsp_report_replay: only a replay that differed has one"},
      {long_difference, "invalid argument 'recorded' for command vsp_report_replay: holds more than 64 bytes"},
      {bad_hex, "invalid argument 'recorded' for command vsp_report_replay: must be hex pairs such as \"01 0a\""},
  };
  for (const auto& [args, error] : cases) {
    Json answer = ask("vsp_report_replay", args);
    // An answer without an error is compared as "null", so a report that was wrongly accepted
    // fails here along with the arguments that got through.
    EXPECT_EQ(answer.value("error", Json()).dump(), Json(error).dump()) << args.dump();
  }
  // A refused report leaves nothing behind, not even the members that were valid.
  EXPECT_EQ(ok("vsp_replays", Json::object()), Json::array());
}

}  // namespace
}  // namespace movri
