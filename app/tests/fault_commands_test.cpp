// vsp_set_faults and vsp_faults through the headless host: set per
// direction, shown with their counts, marked in the pair's record, off
// again; what cannot be is refused in the user's terms.

#include "app/tests/headless_host.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using namespace movri::testing;

// Drives the fault commands through a headless host child process and checks the JSON they answer.
// HeadlessHostTest supplies the host and its private HOME; its ok() throws on an error answer,
// while refused() goes through ask() so that a test can compare the error text. Each test creates
// its pairs first, because the commands name a pair by an id such as pty-dev, built from provider
// and name. One test takes a pair from no faults to faults and back, the other feeds arguments
// that must be refused and then checks that none of them left a fault behind.
struct FaultCommandsTest : HeadlessHostTest {
  // dump() keeps the JSON quotes and escapes, so the expected texts are written with them. A
  // request that goes through comes back as "accepted: " and the whole answer, which matches no
  // expected error.
  std::string refused(Json args) {
    Json answer = ask("vsp_set_faults", std::move(args));
    return answer.contains("error") ? answer["error"].dump() : "accepted: " + answer.dump();
  }
};

TEST_F(FaultCommandsTest, SetShownMarkedAndOff) {
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  EXPECT_FALSE(pair.contains("faults"));
  EXPECT_EQ(ok("vsp_faults", Json::object()), Json::parse(R"([{"id":"pty-dev","a_to_b":null,"b_to_a":null}])"));

  Json set = ok("vsp_set_faults", {{"id", "pty-dev"}, {"dir", "b_to_a"}, {"seed", 7}, {"drop", 0.01}, {"delay_ms", 5},
                                      {"parity", 0.02}, {"framing", 0.001}});
  EXPECT_EQ(set["a_to_b"], nullptr);
  EXPECT_EQ(set["b_to_a"]["seed"], 7);
  EXPECT_EQ(set["b_to_a"]["drop"], 0.01);
  EXPECT_EQ(set["b_to_a"]["delay_ms"], 5);
  EXPECT_EQ(set["b_to_a"]["parity"], 0.02);
  EXPECT_EQ(set["b_to_a"]["framing"], 0.001);
  // Nothing has written to the pair, so each count is still zero. The whole object is compared: a
  // counter added to the answer must be added here too.
  EXPECT_EQ(set["b_to_a"]["counts"],
            Json::parse(R"({"chunks":0,"dropped":0,"flipped":0,"noise":0,"noise_bursts":0,"stalls":0,"delayed":0,"hangups":0,"hangup_lost":0,"parity":0,"framing":0})"));
  EXPECT_EQ(ok("vsp_faults", Json::object())[0], set);
  EXPECT_EQ(ok("vsp_list_pairs", Json::object())[0]["faults"], true);
  Json hangup = ok("vsp_set_faults", {{"id", "pty-dev"}, {"dir", "a_to_b"}, {"hangup", 0.5}, {"hangup_ms", 200}});
  EXPECT_EQ(hangup["a_to_b"]["hangup"], 0.5);
  EXPECT_EQ(hangup["a_to_b"]["hangup_ms"], 200);

  // Without a "dir", off clears both directions; each had faults by now.
  EXPECT_EQ(ok("vsp_set_faults", {{"id", "pty-dev"}, {"off", true}}),
            Json::parse(R"({"id":"pty-dev","a_to_b":null,"b_to_a":null})"));
  EXPECT_FALSE(ok("vsp_list_pairs", Json::object())[0].contains("faults"));
}

TEST_F(FaultCommandsTest, WhatCannotBeIsRefused) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  DevicePty device;
  ok("vsp_create_pair", {{"command", {{"provider", "device"}, {"name", "dev"}, {"address", device.path}}}});
  struct Case {
    Json args;
    const char* error;
  };
  for (const Case& each : {
           Case{{{"id", "pty-dev"}, {"dir", "a>b"}},
                R"("invalid argument 'dir' for command vsp_set_faults: must be \"a_to_b\" or \"b_to_a\"")"},
           Case{{{"id", "pty-dev"}}, R"("invalid argument 'dir' for command vsp_set_faults: must be \"a_to_b\" or \"b_to_a\"")"},
           Case{{{"id", "pty-dev"}, {"dir", "a_to_b"}, {"drop", 2}},
                R"("vsp_set_faults: drop must be a probability from 0 to 1")"},
           Case{{{"id", "pty-dev"}, {"dir", "a_to_b"}, {"hangup", 1.5}},
                R"("vsp_set_faults: hangup must be a probability from 0 to 1")"},
           Case{{{"id", "device-dev"}, {"dir", "a_to_b"}, {"hangup", 0.1}},
                R"x("invalid argument 'hangup' for command vsp_set_faults: the device's line is hung up by unplugging the device; a device pair's hang-up is for its link (b_to_a)")x"},
           Case{{{"id", "device-dev"}, {"dir", "a_to_b"}, {"framing", 0.1}},
                R"x("invalid argument 'framing' for command vsp_set_faults: the device receives through its own UART, where no error can be made; a device pair's parity and framing errors are for its link (b_to_a)")x"},
           Case{{{"id", "pty-dev"}, {"dir", "a_to_b"}, {"dorp", 0.1}},
                R"("invalid argument 'dorp' for command vsp_set_faults: not a fault: the faults are seed, delay_ms, jitter_ms, drop, flip, noise, noise_bytes, stall, stall_ms, hangup, hangup_ms, parity and framing")"},
           Case{{{"id", "pty-dev"}, {"dir", "a_to_b"}, {"framing", -1}},
                R"("vsp_set_faults: framing must be a probability from 0 to 1")"},
           Case{{{"id", "pty-nothing"}, {"dir", "a_to_b"}}, nullptr},
       }) {
    std::string error = refused(each.args);
    // A null error marks the unknown pair, where the message must name the id but its wording is
    // left open.
    if (each.error) EXPECT_EQ(error, each.error) << each.args.dump();
    else EXPECT_NE(error.find("pty-nothing"), std::string::npos) << error;
  }
  // The cases with a valid direction all use a_to_b, so a refused request that was partly applied
  // would show there.
  for (const Json& each : ok("vsp_faults", Json::object())) EXPECT_EQ(each["a_to_b"], nullptr) << each.dump();
}

}  // namespace
}  // namespace movri
