/*
 * Runs http_get against local test servers and checks what reaches the reader and how failures are
 * classed. Each test sets up routes, makes one or more requests with a Recorder, and compares the
 * returned head or error with what was recorded. A failure before the final response has begun is
 * expected as no_response, one after that as body_interrupted.
 */
#include "update/lib/http_client.h"

#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace movri::update {
namespace {

using movri::testing::TestHttpServer;
using namespace std::chrono_literals;

// Short limits keep the stall tests quick; the second is the 1 s of silence that their expected
// messages name.
const HttpSettings quick{2s, 1s};

// Keeps all it is handed, so a test can also check that nothing arrived. The choice given at
// construction is the answer to every head.
class Recorder : public ResponseReader {
 public:
  explicit Recorder(BodyChoice choice = BodyChoice::read) : choice_(choice) {}
  Result<BodyChoice> on_head(const ResponseHead& head) override {
    heads.push_back(head);
    return choice_;
  }
  Status<> on_block(std::span<const char> block) override {
    largest_block = std::max(largest_block, block.size());
    body.append(block.data(), block.size());
    return Unit{};
  }

  std::vector<ResponseHead> heads;
  std::string body;
  std::size_t largest_block = 0;

 private:
  BodyChoice choice_;
};

std::vector<std::string> header_names(const nlohmann::json& request) {
  std::vector<std::string> names;
  for (const auto& header : request["headers"]) names.push_back(header[0]);
  return names;
}

TEST(HttpGet, StreamsTheBodyInBlocksAndSendsOnlyItsHeaders) {
  TestHttpServer server;
  // 300000 bytes cannot fit in four blocks of 65536, so at least five are needed. The changing
  // letters help to show blocks lost or joined in the wrong order.
  std::string body(300000, 'x');
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  server.route("/big", {{"body", body}, {"headers", {{"X-Kind", "big"}}}});

  Recorder recorder;
  auto head = http_get({server.url("/big"), {{"Range", "bytes=0-"}}}, quick, recorder);
  ASSERT_TRUE(head.ok()) << head.error().description;
  EXPECT_EQ(head->status, 200);
  // Asked for in lower case although the server sent "X-Kind": the lookup must ignore case.
  EXPECT_EQ(head->header("x-kind"), "big");
  EXPECT_EQ(recorder.heads.size(), 1u);
  EXPECT_EQ(recorder.body, body);
  EXPECT_LE(recorder.largest_block, 65536u);

  auto seen = server.requests("/big");
  ASSERT_EQ(seen.size(), 1u);
  // The whole list is compared, so a header the client added by itself, such as User-Agent, would
  // fail here.
  EXPECT_EQ(header_names(seen[0]), (std::vector<std::string>{"Host", "Range"}));
  EXPECT_EQ(seen[0]["headers"][1][1], "bytes=0-");
}

// Both servers answer the same path with different bodies, so the body tells which of them was
// asked.
TEST(HttpGet, ProxySettingsInTheEnvironmentAreIgnored) {
  TestHttpServer origin;
  TestHttpServer proxy;
  origin.route("/direct", {{"body", "origin"}});
  proxy.route("/direct", {{"body", "proxy"}});
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    setenv(name, proxy.url("").c_str(), 1);

  Recorder recorder;
  auto head = http_get({origin.url("/direct"), {}}, quick, recorder);
  ASSERT_TRUE(head.ok()) << head.error().description;
  EXPECT_EQ(recorder.body, "origin");
  EXPECT_TRUE(proxy.requests("/direct").empty());
}

// Hops 0 to 5 redirect, each to the next, and hop 6 answers. Starting at hop 1 takes five
// redirects and arrives; starting at hop 0 would take six. The statuses alternate between 302 and
// 301 so that both are followed.
TEST(HttpGet, FollowsFiveRedirectsAndRefusesASixth) {
  TestHttpServer server;
  for (int hop = 0; hop < 6; ++hop)
    server.route("/hop" + std::to_string(hop), {{"status", hop % 2 ? 301 : 302},
                                                {"headers", {{"Location", "/hop" + std::to_string(hop + 1)}}}});
  server.route("/hop6", {{"body", "arrived"}});

  Recorder five;
  auto followed = http_get({server.url("/hop1"), {}}, quick, five);
  ASSERT_TRUE(followed.ok()) << followed.error().description;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(five.body, "arrived");
  EXPECT_EQ(five.heads.size(), 1u);  // only the final response reaches the reader

  Recorder six;
  auto refused = http_get({server.url("/hop0"), {}}, quick, six);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, HttpFailureKind::no_response);
  EXPECT_TRUE(six.heads.empty());
}

// The redirect must not make the client read a local file, so the body has to stay empty.
TEST(HttpGet, RedirectsToOtherSchemesAreRefused) {
  TestHttpServer server;
  server.route("/away", {{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}});
  Recorder recorder;
  auto head = http_get({server.url("/away"), {}}, quick, recorder);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpFailureKind::no_response);
  EXPECT_TRUE(recorder.body.empty());
}

// The stall of 5 outlasts the 1 s limit. Though some bytes had come, they belonged to the
// redirect, so this is no_response and the reader sees no head.
TEST(HttpGet, ARedirectWhoseBodyStallsEndsAfterTheReadTimeOut) {
  TestHttpServer server;
  // A kept-alive redirect: its body is read (and dropped) before the next request.
  server.route("/moved", {{"status", 302},
                          {"headers", {{"Location", "/arrived"}}},
                          {"body", std::string(100, 'r')},
                          {"keep_alive", true},
                          {"stall_after", 3},
                          {"stall", 5}});
  server.route("/arrived", {{"body", "arrived"}});
  Recorder recorder;
  auto head = http_get({server.url("/moved"), {}}, quick, recorder);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpFailureKind::no_response);
  EXPECT_EQ(head.error().description, "no data received for 1 s");
  EXPECT_TRUE(recorder.heads.empty());
}

// The test's certificate is trusted here, so a refusal can only come from the redirect rule, as
// the expected description confirms.
TEST(HttpGet, RedirectsFromHttpsToHttpAreRefused) {
  movri::testing::TempFolder folder;
  movri::testing::make_self_signed_certificate(folder.path());
  auto authorities = (folder.path() / "certificate.pem").string();
  HttpSettings trusting = quick;
  trusting.certificate_authorities = authorities.c_str();
  TestHttpServer tls(folder.path() / "certificate.pem", folder.path() / "key.pem");
  TestHttpServer plain;
  for (auto* server : {&tls, &plain}) server->route("/target", {{"body", server == &tls ? "secure" : "plain"}});
  auto redirect = [](const std::string& to) { return nlohmann::json{{"status", 302}, {"headers", {{"Location", to}}}}; };
  tls.route("/down", redirect(plain.url("/target")));
  // Schemes are not case-sensitive, so the upper-case spelling must be refused too, with the same
  // description.
  tls.route("/down-shouting", redirect("HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/target"));
  tls.route("/same", redirect("/target"));
  plain.route("/up", redirect(tls.url("/target")));
  // Starts on plain http and moves to https before stepping down, which shows that each hop is
  // judged by the one before it and not by the first address.
  plain.route("/up-then-down", redirect(tls.url("/down")));

  struct Case {
    std::string url;
    std::string body;  // empty: refused
  };
  const Case cases[] = {
      {tls.url("/down"), ""},
      {tls.url("/down-shouting"), ""},
      {plain.url("/up-then-down"), ""},
      {tls.url("/same"), "secure"},
      {plain.url("/up"), "secure"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto head = http_get({c.url, {}}, trusting, recorder);
    if (c.body.empty()) {
      ASSERT_FALSE(head.ok()) << c.url;
      EXPECT_EQ(head.error().kind, HttpFailureKind::no_response);
      EXPECT_EQ(head.error().description, "refused a redirect from https to plain http (" + plain.url("/target") + ")");
      EXPECT_TRUE(recorder.heads.empty());
    } else {
      ASSERT_TRUE(head.ok()) << c.url << ": " << head.error().description;
      EXPECT_EQ(recorder.body, c.body) << c.url;
    }
  }
  // Every refusal must come before the request is sent; looking at the body alone would not show
  // that.
  EXPECT_TRUE(plain.requests("/target").empty());
}

// Uses the same kind of certificate as the test above, but with settings that do not name it as an
// authority.
TEST(HttpGet, ASelfSignedCertificateIsRefused) {
  movri::testing::TempFolder folder;
  movri::testing::make_self_signed_certificate(folder.path());
  TestHttpServer server(folder.path() / "certificate.pem", folder.path() / "key.pem");
  server.route("/secret", {{"body", "must not arrive"}});

  Recorder recorder;
  auto head = http_get({server.url("/secret"), {}}, quick, recorder);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpFailureKind::no_response);
  EXPECT_NE(head.error().description.find("certificate"), std::string::npos) << head.error().description;
  EXPECT_TRUE(recorder.body.empty());
}

// An error status is still an answer: the call succeeds with 404, and skipping keeps the body from
// the reader.
TEST(HttpGet, SkippingTheBodyStillAnswersTheHead) {
  TestHttpServer server;
  server.route("/gone", {{"status", 404}, {"body", std::string(200000, 'n')}});
  Recorder recorder(BodyChoice::skip);
  auto head = http_get({server.url("/gone"), {}}, quick, recorder);
  ASSERT_TRUE(head.ok()) << head.error().description;
  EXPECT_EQ(head->status, 404);
  EXPECT_TRUE(recorder.body.empty());
}

// Of 1000 bytes 400 arrive. They stay with the reader although the call fails, so a caller can
// keep them.
TEST(HttpGet, ACutOffBodyIsAnInterruption) {
  TestHttpServer server;
  server.route("/cut", {{"body", std::string(1000, 'c')}, {"cut_after", 400}});
  Recorder recorder;
  auto head = http_get({server.url("/cut"), {}}, quick, recorder);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpFailureKind::body_interrupted);
  EXPECT_EQ(recorder.body, std::string(400, 'c'));
}

// The same silence as in the stalled redirect, but in the final response, so it counts as
// body_interrupted.
TEST(HttpGet, SilenceLongerThanTheReadTimeOutEndsTheExchange) {
  TestHttpServer server;
  server.route("/silent", {{"body", "late"}, {"stall", 3}});
  Recorder recorder;
  auto head = http_get({server.url("/silent"), {}}, quick, recorder);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpFailureKind::body_interrupted);
  EXPECT_EQ(head.error().description, "no data received for 1 s");
}

TEST(HttpGet, NoServerIsNoResponse) {
  int port;
  {
    // Lives only long enough to learn a port number; once it is destroyed, this test has nothing
    // listening there.
    TestHttpServer gone;
    port = gone.port();
  }
  Recorder recorder;
  auto head = http_get({"http://127.0.0.1:" + std::to_string(port) + "/", {}}, quick, recorder);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpFailureKind::no_response);
  EXPECT_FALSE(head.error().description.empty());
}

}  // namespace
}  // namespace movri::update
