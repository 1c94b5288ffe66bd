// Taps through the headless host: what vsp_share refuses, a tap's record in
// vsp_taps until its pair goes.

#include "app/tests/headless_host.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace movri {
namespace {

using namespace movri::testing;

struct TapCommandsTest : HeadlessHostTest {};

TEST_F(TapCommandsTest, ATapIsListedUntilItsPairGoes) {
  ask("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json tap = ask("vsp_share", {{"id", "pty-dev"}, {"side", "b"}, {"read_only", true}});
  ASSERT_TRUE(tap.contains("ok")) << tap.dump();
  std::string link = (home.link_dir() / "dev-b-tap1").string();
  EXPECT_EQ(tap["ok"], (Json{{"id", "dev-b-tap1"}, {"pair", "pty-dev"}, {"side", "b"}, {"link", link},
                             {"read_only", true}, {"bytes_to_tap", 0}, {"bytes_from_tap", 0},
                             {"discarded", 0}, {"lost", 0}, {"lines_owner", nullptr}}));
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"vsp_share", {{"id", "pty-dev"}, {"side", "c"}}, "invalid argument 'side' for command vsp_share: is not \"a\" or \"b\""},
      {"vsp_share", {{"id", "pty-none"}}, ask("vsp_lines", {{"id", "pty-none"}})["error"]},
      {"vsp_unshare", {{"id", "pty-dev"}, {"tap", "dev-a-tap1"}},
       "命令执行失败: pty-dev has no tap dev-a-tap1 (its taps: dev-b-tap1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.command, c.args)["error"], c.error) << c.args.dump();
  EXPECT_EQ(ask("vsp_taps", Json::object())["ok"], Json::array({tap["ok"]}));

  ask("vsp_remove_pair", {{"id", "pty-dev"}});
  EXPECT_EQ(ask("vsp_taps", Json::object())["ok"], Json::array());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// A tap asked for under the name it had (a pair made again elsewhere): made
// so, read-only kept; a name taken or one the side would never give is refused.
TEST_F(TapCommandsTest, ATapAskedForUnderItsFormerNameHasIt) {
  ask("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json tap = ask("vsp_share", {{"id", "pty-dev"}, {"tap", "dev-b-tap3"}, {"side", "b"}, {"read_only", true}});
  ASSERT_TRUE(tap.contains("ok")) << tap.dump();
  EXPECT_EQ(tap["ok"]["id"], "dev-b-tap3");
  EXPECT_EQ(tap["ok"]["read_only"], true);
  EXPECT_TRUE(std::filesystem::is_symlink(home.link_dir() / "dev-b-tap3"));
  for (const char* refused : {"dev-b-tap3", "other-b-tap1"}) {
    Json answer = ask("vsp_share", {{"id", "pty-dev"}, {"tap", refused}, {"side", "b"}});
    EXPECT_TRUE(answer.contains("error")) << refused << ": " << answer.dump();
  }
  EXPECT_EQ(ask("vsp_taps", Json::object())["ok"].size(), 1u);
}

// A remote pair's link is shared as a PTY pair's side is; its side B is
// the server, and the refusal says what can be shared.
TEST_F(TapCommandsTest, ARemotePairsLinkIsSharedAndItsServerSideRefused) {
  ask("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json served = ask("vsp_serve", {{"id", "pty-dev"}, {"listen", "127.0.0.1:0"}});
  ASSERT_TRUE(served.contains("ok")) << served.dump();
  std::string address = served["ok"]["address"];
  Json far = ask("vsp_create_pair", {{"command", {{"provider", "rfc2217"}, {"name", "far"}, {"port_b", "rfc2217://" + address}}}});
  ASSERT_TRUE(far.contains("ok")) << far.dump();
  EXPECT_EQ(ask("vsp_share", {{"id", "rfc2217-far"}, {"side", "b"}})["error"],
            "命令执行失败: side B of far is its server; a remote pair shares its link (side A)");
  Json tap = ask("vsp_share", {{"id", "rfc2217-far"}});
  ASSERT_TRUE(tap.contains("ok")) << tap.dump();
  EXPECT_EQ(tap["ok"]["id"], "far-tap1");
  EXPECT_EQ(tap["ok"]["side"], "a");
  EXPECT_EQ(ask("vsp_taps", Json::object())["ok"].size(), 1u);
}

}  // namespace
}  // namespace movri
