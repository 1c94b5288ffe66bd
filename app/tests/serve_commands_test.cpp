// Serving a pair's side through the headless host: what vsp_serve refuses,
// and a served side followed by vsp_served until its pair goes.

#include "app/tests/headless_host.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using namespace movri::testing;

struct ServeCommandsTest : HeadlessHostTest {};

TEST_F(ServeCommandsTest, RefusesWhatCannotBeServedSayingWhy) {
  ask("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json served = ask("vsp_serve", {{"id", "pty-dev"}, {"listen", "127.0.0.1:0"}});
  ASSERT_TRUE(served.contains("ok")) << served.dump();
  std::string address = served["ok"]["address"];
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json::object(), "invalid argument 'id' for command vsp_serve: required key 'id' is missing"},
      {{{"id", "pty-none"}}, ask("vsp_lines", {{"id", "pty-none"}})["error"]},
      {{{"id", "pty-dev"}, {"side", "c"}}, "invalid argument 'side' for command vsp_serve: is not \"a\" or \"b\""},
      {{{"id", "pty-dev"}, {"mode", "telnet"}},
       "invalid argument 'mode' for command vsp_serve: is not \"rfc2217\" or \"raw\""},
      {{{"id", "pty-dev"}, {"side", "b"}, {"listen", "[::1]"}},
       "listen address [::1] refused: the port must follow the address, as [::1]:7000"},
      {{{"id", "pty-dev"}}, "side a of pty-dev is served already, at " + address},
      {{{"id", "pty-dev"}, {"side", "b"}, {"listen", address}},
       "cannot listen at " + address + ": Address already in use"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask("vsp_serve", c.args)["error"], c.error) << c.args.dump();
  EXPECT_EQ(ask("vsp_unserve", {{"id", "pty-dev"}, {"side", "b"}})["error"], "side b of pty-dev is not served");
  // B of a remote pair is its server, not a port here.
  Json far = ask("vsp_create_pair", {{"command", {{"provider", "rfc2217"}, {"name", "far"}, {"port_b", "rfc2217://" + address}}}});
  ASSERT_TRUE(far.contains("ok")) << far.dump();
  EXPECT_EQ(ask("vsp_serve", {{"id", "rfc2217-far"}, {"side", "b"}})["error"],
            "side b of rfc2217-far is rfc2217://" + address + ", not a port of this machine; serve the side whose link is here");
  // Nothing was left behind by the refusals: the one server only.
  Json listing = ask("vsp_served", Json::object())["ok"];
  ASSERT_EQ(listing.size(), 1u) << listing.dump();
  Json expected = served["ok"];
  expected["clients"] = 1;  // the remote pair
  EXPECT_EQ(listing[0], expected);
}

// A device pair's side B is its device, which the pair holds: served there,
// a client would take bytes from the device beside the pair. Its link, side
// A, serves the device through the pair.
TEST_F(ServeCommandsTest, ADevicePairIsServedAtItsLinkNotAtItsDevice) {
  DevicePty device;
  Json made = ask("vsp_create_pair", {{"command", {{"provider", "device"}, {"name", "board"}, {"address", device.path}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  EXPECT_EQ(ask("vsp_serve", {{"id", "device-board"}, {"side", "b"}, {"listen", "127.0.0.1:0"}})["error"],
            "side b of device-board is its device " + device.path +
                ", which the pair holds; serve side a, its link, to serve the device through the pair");
  EXPECT_EQ(ask("vsp_served", Json::object())["ok"], Json::array());
  Json served = ask("vsp_serve", {{"id", "device-board"}, {"listen", "127.0.0.1:0"}});
  ASSERT_TRUE(served.contains("ok")) << served.dump();
  EXPECT_EQ(served["ok"]["side"], "a");
}

TEST_F(ServeCommandsTest, AServedSideGoesWithItsPair) {
  ask("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json served = ask("vsp_serve", {{"id", "pty-dev"}, {"side", "b"}, {"mode", "raw"}});
  ASSERT_TRUE(served.contains("ok")) << served.dump();
  EXPECT_EQ(served["ok"]["side"], "b");
  EXPECT_EQ(served["ok"]["mode"], "raw");
  EXPECT_EQ(served["ok"]["path"], (home.link_dir() / "dev-b").string());
  ASSERT_TRUE(ask("vsp_remove_pair", {{"id", "pty-dev"}}).contains("ok"));
  EXPECT_TRUE(eventually([&] { return ask("vsp_served", Json::object())["ok"] == Json::array(); }));
}

}  // namespace
}  // namespace movri
