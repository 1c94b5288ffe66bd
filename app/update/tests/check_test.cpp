/*
 * Checks how update_check turns its arguments and a server's reply into an outcome: available,
 * latest, no_release or invalid with a reason. Most tests publish a reply on a local HTTP server
 * under /upgrade/<product>-<channel>.json, run the command against it and compare the JSON that
 * comes back. Refused names, unreadable manifests and network failures are successful answers with
 * state "invalid"; only arguments that cannot be decoded make the command itself fail. One test
 * calls the check directly, since it needs shorter time limits and its own certificate authority.
 */
#include "app/update/tests/command_fixture.h"
#include "tests/support/http_test_server.h"

#include "update/build_settings.h"
#include "update/lib/check.h"

namespace movri::testing {
namespace {

class UpdateCheck : public UpdateCommands {
 protected:
  // The outcome of update_check against the test server for product "movri-vsp".
  Json check(const std::string& current, const std::string& channel = "stable") {
    auto answer = call("update_check", {{"base", server.url("")},
                                        {"product", "movri-vsp"},
                                        {"channel", channel},
                                        {"current", current}});
    // ASSERT cannot be used in a function that returns a value. After a failure the null Json
    // makes the caller's comparison fail as well.
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? *answer : Json();
  }

  // Called repeatedly for one path within a test; the reply published last is the one the next
  // check must get.
  void publish(int status, const std::string& body, const std::string& channel = "stable") {
    server.route("/upgrade/movri-vsp-" + channel + ".json", {{"status", status}, {"body", body}});
  }

  // The version is pasted in unescaped, and the empty "files" object is enough for a manifest to
  // be accepted.
  static std::string manifest_with_version(const std::string& version) {
    return R"({"version":")" + version + R"(","files":{}})";
  }

  TestHttpServer server;
};

// The state and reason of a refusal, compared whole, so an extra member in the answer would fail
// the test.
Json invalid(const std::string& reason) { return {{"state", "invalid"}, {"reason", reason}}; }

// Nothing is published here, so an answer naming the bad value shows that it was refused for
// itself and not for a failed download.
TEST_F(UpdateCheck, RefusesChannelsThenProductsOutsideTheVocabulary) {
  struct Case {
    std::string product;
    std::string channel;
    Json outcome;
  };
  // "Bad_Product" with "nightly" breaks both rules and gets the channel's reason, so the channel
  // is checked first. Channels must match exactly, without trimming or change of case. Products
  // may not be empty, contain capitals, underscores or spaces, or be longer than 64 characters: 65
  // fail here, 64 pass in the next test.
  const Case cases[] = {
      {"movri-vsp", "Stable", invalid("非法频道: Stable")},
      {"movri-vsp", "", invalid("非法频道: ")},
      {"movri-vsp", " stable", invalid("非法频道:  stable")},
      {"Bad_Product", "nightly", invalid("非法频道: nightly")},
      {"Movri-vsp", "stable", invalid("非法产品名: Movri-vsp")},
      {"movri_vsp", "beta", invalid("非法产品名: movri_vsp")},
      {"", "stable", invalid("非法产品名: ")},
      {std::string(65, 'a'), "stable", invalid("非法产品名: " + std::string(65, 'a'))},
      {"movri vsp", "stable", invalid("非法产品名: movri vsp")},
  };
  for (const auto& c : cases) {
    auto answer = call("update_check", {{"base", server.url("")}, {"product", c.product}, {"channel", c.channel},
                                        {"current", "1.0.0"}});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, c.outcome) << c.product << " / " << c.channel;
  }
}

TEST_F(UpdateCheck, AcceptsBothChannelsAndALongestProduct) {
  std::string longest(64, 'z');
  server.route("/upgrade/" + longest + "-beta.json", {{"body", manifest_with_version("1.0.0")}});
  auto answer = call("update_check", {{"base", server.url("")}, {"product", longest}, {"channel", "beta"},
                                      {"current", "1.0.0"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json({{"state", "latest"}}));
  publish(200, manifest_with_version("1.0.0"));
  EXPECT_EQ(check("1.0.0"), Json({{"state", "latest"}}));
}

TEST_F(UpdateCheck, SendsOnlyTheUserAgentToTheManifestPath) {
  publish(200, manifest_with_version("1.0.0"));
  // Slashes at the end of the base are dropped; otherwise the path the server sees would begin
  // with ////upgrade.
  auto answer = call("update_check", {{"base", server.url("///")}, {"product", "movri-vsp"},
                                      {"channel", "stable"}, {"current", "1.0.0"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["state"], "latest");
  auto seen = server.requests("/upgrade/movri-vsp-stable.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/upgrade/movri-vsp-stable.json");
  // The whole header list is compared in order, so any further header, such as Accept, fails the
  // test. The port differs from run to run and is filled in.
  EXPECT_EQ(seen[0]["headers"], Json::parse(R"([["Host","127.0.0.1:)" + std::to_string(server.port()) +
                                            R"("],["User-Agent","movri-update/movri-vsp"]])"));
}

TEST_F(UpdateCheck, AnswersEachServerReply) {
  struct Case {
    int status;
    std::string body;
    Json outcome;
  };
  // A usable code in the body outranks the HTTP status: 302 with 1002 still means no_release, and
  // 500 with 7 names the code. A negative, fractional or quoted code, a body that is not an object
  // and a body that is not JSON all fall back to the status.
  const Case cases[] = {
      {404, R"({"code":1002})", {{"state", "no_release"}}},
      {400, R"({"code":1001})", invalid("清单名非法(频道或产品不符合词表)")},
      {500, R"({"code":7})", invalid("服务端 code=7")},
      {503, "<html><body>busy</body></html>", invalid("HTTP 503")},
      {204, "", invalid("HTTP 204")},
      {404, R"({"code":-1})", invalid("HTTP 404")},
      {404, R"({"code":1002.5})", invalid("HTTP 404")},
      {404, R"({"code":"1002"})", invalid("HTTP 404")},
      {404, R"([1002])", invalid("HTTP 404")},
      {302, R"({"code":1002})", {{"state", "no_release"}}},
  };
  for (const auto& c : cases) {
    publish(c.status, c.body);
    EXPECT_EQ(check("1.0.0"), c.outcome) << c.status << " " << c.body;
  }
}

TEST_F(UpdateCheck, AManifestThatCannotBeReadIsInvalid) {
  // With status 200 the body is read as a manifest, so code 1002 no longer means no_release. Text
  // after a complete JSON value makes it unreadable too.
  for (const char* body : {R"({"code":1002})", "", "not json", R"({"version":"1.0.0"} trailing)"}) {
    publish(200, body);
    auto outcome = check("1.0.0");
    EXPECT_EQ(outcome["state"], "invalid") << body;
    // Only the prefix is fixed; the rest depends on what is wrong with the body.
    EXPECT_TRUE(outcome["reason"].get<std::string>().starts_with("manifest 解析失败: ")) << outcome.dump();
  }
}

TEST_F(UpdateCheck, RefusesDocumentsNestedDeeperThan64Levels) {
  // The manifest object is the first level.
  auto manifest_nested = [](int levels) {
    // The object counts as level one, so manifest_nested(64) adds 63 arrays and is just allowed,
    // while 65 adds 64 and is one too deep.
    return R"({"version":"9.0.0","files":{},"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  publish(200, manifest_nested(64));
  EXPECT_EQ(check("1.0.0")["state"], "available");
  // The second body is 1,048,576 opening brackets and no closing one. It has to get the depth
  // reason, not a syntax error, so reading must stop at the limit and not go on to the end.
  for (const auto& body : {manifest_nested(65), std::string(1 << 20, '[')}) {
    publish(200, body);
    // Keeps a failure from printing the megabyte of brackets.
    EXPECT_EQ(check("1.0.0"), invalid("manifest 解析失败: the JSON is nested deeper than 64 levels"))
        << body.substr(0, 80);
  }
  // An error answer that deep carries no readable code either.
  publish(500, R"({"code":7,"x":)" + std::string(64, '[') + std::string(64, ']') + "}");
  // The object and 64 arrays make 65 levels, so code 7 is not used and the status is named, unlike
  // the shallow 500 reply tested above.
  EXPECT_EQ(check("1.0.0"), invalid("HTTP 500"));
}

TEST_F(UpdateCheck, ComparesVersionsAsNumbers) {
  struct Case {
    std::string offered;
    std::string current;
    bool available;
  };
  // Parts compare as numbers: 1.2.10 is newer than 1.2.9, and 01.002.010 equals 1.2.10. A small v
  // in front and spaces around are ignored. An offered version that is not three plain numbers
  // ("2.0", "V2.0.0", "1.0.0-rc1") is never offered, even to an older program, while an unreadable
  // current version such as "dev" accepts any readable offer.
  const Case cases[] = {
      {"1.3.0", "1.2.9", true},   {"1.2.10", "1.2.9", true},  {"1.2.9", "1.2.9", false},
      {"1.2.8", "1.2.9", false},  {"v1.2.10", "1.2.9", true}, {"1.2.9", "v1.2.9", false},
      {"01.002.010", "1.2.9", true}, {"2.0", "1.0.0", false},   {"1.0.0", "dev", true},
      {"V2.0.0", "1.0.0", false}, {"1.0.0-rc1", "0.1.0", false}, {" 1.0.1 ", "1.0.0", true},
  };
  for (const auto& c : cases) {
    publish(200, manifest_with_version(c.offered));
    EXPECT_EQ(check(c.current)["state"], c.available ? "available" : "latest") << c.offered << " vs " << c.current;
  }
}

TEST_F(UpdateCheck, AvailableCarriesTheWholeManifestInOrder) {
  // Served in a different order from the one expected back, with optional members left out and an
  // unknown one added.
  publish(200, R"({"files":{"win64":{"url":"https://x/w.zip","size":3},"mac":{"url":"https://x/m.dmg"}},
                   "note":"n","pub_date":"2024-05-01","version":"2.0.0","unknown":true})");
  auto outcome = check("1.0.0");
  // Compared as text to fix the order: version, pubDate, note, files, with the files sorted by
  // name, so mac comes before win64. pub_date turns into pubDate, absent file members become null,
  // and "unknown" is dropped.
  EXPECT_EQ(outcome.dump(),
            R"({"state":"available","manifest":{"version":"2.0.0","pubDate":"2024-05-01","note":"n","files":{)"
            R"("mac":{"url":"https://x/m.dmg","md5":null,"sha256":null,"size":null},)"
            R"("win64":{"url":"https://x/w.zip","md5":null,"sha256":null,"size":3}}}})");
}

TEST_F(UpdateCheck, FollowsFiveRedirectsButNotSix) {
  // hop0 to hop5 each redirect to the next and hop6 serves the manifest. Starting at hop1 takes
  // five redirects (1 to 2, and so on up to 5 to 6), starting at hop0 takes six.
  for (int hop = 0; hop < 6; ++hop)
    server.route("/hop" + std::to_string(hop) + "/upgrade/movri-vsp-stable.json",
                 {{"status", 302},
                  {"headers", {{"Location", "/hop" + std::to_string(hop + 1) + "/upgrade/movri-vsp-stable.json"}}}});
  server.route("/hop6/upgrade/movri-vsp-stable.json", {{"body", manifest_with_version("9.0.0")}});

  auto from = [&](int hop) {
    return call("update_check", {{"base", server.url("/hop" + std::to_string(hop))}, {"product", "movri-vsp"},
                                 {"channel", "stable"}, {"current", "1.0.0"}});
  };
  auto five = from(1);
  ASSERT_TRUE(five.ok());
  EXPECT_EQ((*five)["state"], "available");
  auto six = from(0);
  ASSERT_TRUE(six.ok());
  // The manifest at the end offers 9.0.0, so following the sixth redirect would have given
  // "available".
  EXPECT_EQ((*six)["state"], "invalid");
  EXPECT_TRUE((*six)["reason"].get<std::string>().starts_with("网络失败: ")) << six->dump();
}

TEST_F(UpdateCheck, NetworkFailuresAreInvalid) {
  TempFolder folder;
  make_self_signed_certificate(folder.path());
  TestHttpServer tls(folder.path() / "certificate.pem", folder.path() / "key.pem");
  // A good manifest is published, so a check that accepted the self-signed certificate would
  // answer "available" and fail the test.
  tls.route("/upgrade/movri-vsp-stable.json", {{"body", manifest_with_version("9.0.0")}});
  auto answer = call("update_check", {{"base", tls.url("")}, {"product", "movri-vsp"}, {"channel", "stable"},
                                      {"current", "1.0.0"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["state"], "invalid");
  EXPECT_TRUE((*answer)["reason"].get<std::string>().starts_with("网络失败: ")) << answer->dump();
  // The connection has to break off during the TLS handshake, before any request is sent.
  EXPECT_TRUE(tls.requests("/upgrade/movri-vsp-stable.json").empty());
}

TEST(UpdateCheckAgainstHostileServers, StalledRedirectsAndDowngradesAreNetworkFailures) {
  using namespace std::chrono_literals;
  TempFolder folder;
  make_self_signed_certificate(folder.path());
  // A named string, because quick is given its c_str() and the text must stay valid while the
  // checks run.
  auto authorities = (folder.path() / "certificate.pem").string();
  // The 1s is the limit on silence that the first expected reason names. The test's certificate is
  // passed as an authority, so the TLS server is accepted and the second case can fail only at its
  // redirect.
  update::HttpSettings quick{2s, 1s, authorities.c_str()};
  TestHttpServer tls(folder.path() / "certificate.pem", folder.path() / "key.pem");
  TestHttpServer plain;
  const std::string manifest = "/upgrade/movri-vsp-stable.json";
  plain.route("/elsewhere" + manifest, {{"body", R"({"version":"9.0.0"})"}});
  // This redirect leads to a working manifest, but its reply stalls partway through the body. The
  // expected outcome is the silence error, so the target must not be fetched before the reply is
  // complete.
  plain.route("/stalled" + manifest, {{"status", 302},
                                      {"headers", {{"Location", "/elsewhere" + manifest}}},
                                      {"body", std::string(100, 'r')},
                                      {"keep_alive", true},
                                      {"stall_after", 3},
                                      {"stall", 5}});
  // Leads from the https server to the plain one.
  tls.route("/downgraded" + manifest, {{"status", 302}, {"headers", {{"Location", plain.url("/elsewhere" + manifest)}}}});

  struct Case {
    std::string base;
    std::string reason;
  };
  const Case cases[] = {
      {plain.url("/stalled"), "网络失败: no data received for 1 s"},
      {tls.url("/downgraded"),
       "网络失败: refused a redirect from https to plain http (" + plain.url("/elsewhere" + manifest) + ")"},
  };
  for (const auto& c : cases) {
    // Bypasses the command, since the arguments of update_check carry no HTTP settings.
    auto outcome = update::check_for_update({c.base, "movri-vsp", "stable", "1.0.0"}, quick);
    EXPECT_EQ(update::outcome_to_json(outcome), Json({{"state", "invalid"}, {"reason", c.reason}})) << c.base;
  }
  // Neither redirect may have been followed, not even with its result thrown away.
  EXPECT_TRUE(plain.requests("/elsewhere" + manifest).empty());
}

TEST_F(UpdateCheck, ABaseThatIsMissingOrNullIsAccepted) {
  // The built-in server is not reachable from the tests: a bad channel keeps
  // the check off the network while both forms pass argument decoding.
  auto missing = call("update_check", {{"product", "movri-vsp"}, {"channel", "Stable"}, {"current", "1.0.0"}});
  auto null = call("update_check", {{"base", nullptr}, {"product", "movri-vsp"}, {"channel", "Stable"},
                                    {"current", "1.0.0"}});
  ASSERT_TRUE(missing.ok());
  ASSERT_TRUE(null.ok());
  // Both stop at the channel check with the same reason, so a null base is treated like an absent
  // one.
  EXPECT_EQ(*missing, *null);
  // Paths are appended starting with a slash, so the built-in address must not end in one.
  EXPECT_FALSE(update::release_server_base_url.ends_with('/'));
}

TEST_F(UpdateCheck, ArgumentErrorsNameTheKey) {
  struct Case {
    Json args;
    std::string key;
  };
  // Each row has one bad key: a wrong type, a missing key, a null and another missing key. Null is
  // allowed for base, as the test above shows, but not for channel.
  const Case cases[] = {
      {{{"base", 1}, {"product", "p"}, {"channel", "stable"}, {"current", "1"}}, "'base'"},
      {{{"channel", "stable"}, {"current", "1"}}, "'product'"},
      {{{"product", "p"}, {"channel", nullptr}, {"current", "1"}}, "'channel'"},
      {{{"product", "p"}, {"channel", "stable"}}, "'current'"},
  };
  for (const auto& c : cases) {
    auto answer = call("update_check", c.args);
    // The command itself fails here, unlike a well-typed but refused channel or product, which
    // gives a successful answer with state "invalid".
    ASSERT_FALSE(answer.ok()) << c.args.dump();
    EXPECT_NE(answer.error().find(c.key), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find("update_check"), std::string::npos) << answer.error();
  }
}

}  // namespace
}  // namespace movri::testing
