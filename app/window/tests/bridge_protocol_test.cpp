/*
 * Pins down the JSON exchanged between page and shell: which requests parse and into what fields,
 * which are refused and with what text, and how answers are wrapped. Requests go through
 * parse_bridge_request and results through bridge_answer, with no web view involved.
 */
#include "app/window/bridge_protocol.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

TEST(BridgeProtocol, ReadsEachPermittedOperation) {
  auto invoke = parse_bridge_request(Json::parse(R"({"op":"invoke","cmd":"vsp_remove_pair","args":{"id":"pty-vsp0"}})"));
  // ASSERT stops the test here on failure, so the lines below never read a value from a failed
  // result.
  ASSERT_TRUE(invoke.ok()) << invoke.error();
  EXPECT_EQ(invoke->op, BridgeOp::invoke);
  EXPECT_EQ(invoke->command, "vsp_remove_pair");
  EXPECT_EQ(invoke->args, Json::parse(R"({"id":"pty-vsp0"})"));

  // Missing and null arguments both become an empty object, so a command receives an object in
  // either case.
  for (const char* no_args : {R"({"op":"invoke","cmd":"vsp_status"})", R"({"op":"invoke","cmd":"vsp_status","args":null})"}) {
    auto request = parse_bridge_request(Json::parse(no_args));
    ASSERT_TRUE(request.ok()) << no_args;
    EXPECT_EQ(request->args, Json::object()) << no_args;
  }

  auto listen = parse_bridge_request(Json::parse(R"({"op":"listen","event":"vsp:stats"})"));
  ASSERT_TRUE(listen.ok());
  EXPECT_EQ(listen->op, BridgeOp::listen);
  EXPECT_EQ(listen->event, "vsp:stats");

  auto unlisten = parse_bridge_request(Json::parse(R"({"op":"unlisten","id":7})"));
  ASSERT_TRUE(unlisten.ok());
  EXPECT_EQ(unlisten->op, BridgeOp::unlisten);
  EXPECT_EQ(unlisten->listener, 7u);

  EXPECT_EQ(parse_bridge_request(Json::parse(R"({"op":"version"})"))->op, BridgeOp::version);
  EXPECT_EQ(parse_bridge_request(Json::parse(R"({"op":"close"})"))->op, BridgeOp::close);
}

// A message that must be refused, and a part of the error text that must appear.
struct Refusal {
  const char* message;
  const char* says;
};

TEST(BridgeProtocol, RefusesWhatThePageMayNotAskWithAReason) {
  // Each message is valid JSON, so the refusal comes from parse_bridge_request and not from the
  // parser. The cases cover an unknown operation, a name in the wrong case, a missing or non-text
  // name, a top level that is not an object, and fields that are absent, empty or of the wrong
  // type. Ids are not converted: the string "1" is refused, and so is -1.
  const Refusal cases[] = {
      {R"({"op":"window_set_size","width":100,"height":100})", "\"window_set_size\" is not permitted"},
      {R"({"op":"INVOKE","cmd":"vsp_status"})", "\"INVOKE\" is not permitted"},
      {R"({"cmd":"vsp_status"})", "without an operation name"},
      {R"({"op":7})", "without an operation name"},
      {R"([1,2])", "without an operation name"},
      {R"("close")", "without an operation name"},
      {R"({"op":"invoke"})", "invoke needs a command name"},
      {R"({"op":"invoke","cmd":""})", "invoke needs a command name"},
      {R"({"op":"invoke","cmd":"vsp_remove_pair","args":["pty-vsp0"]})",
       "arguments of command vsp_remove_pair must be an object, not array"},
      {R"({"op":"listen"})", "listen needs an event name"},
      {R"({"op":"listen","event":5})", "listen needs an event name"},
      {R"({"op":"unlisten","id":"1"})", "unlisten needs the listener's id"},
      {R"({"op":"unlisten","id":-1})", "unlisten needs the listener's id"},
  };
  for (const auto& c : cases) {
    auto request = parse_bridge_request(Json::parse(c.message));
    ASSERT_FALSE(request.ok()) << c.message;
    // Only a fragment is compared, so the wording around it may change freely.
    EXPECT_NE(request.error().find(c.says), std::string::npos) << c.message << " -> " << request.error();
  }
}

TEST(BridgeProtocol, AnswersCarryTheValueOrTheErrorTextUnchanged) {
  EXPECT_EQ(bridge_answer(CommandResult(Json::parse(R"([{"id":"pty-vsp0"}])"))),
            Json::parse(R"({"ok":true,"value":[{"id":"pty-vsp0"}]})"));
  // A null result is still a success and keeps its "value" key, which sets it apart from an error.
  EXPECT_EQ(bridge_answer(CommandResult(Json(nullptr))), Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(bridge_answer(fail("IO 错误: 无法打开")), Json::parse(R"({"ok":false,"error":"IO 错误: 无法打开"})"));
}

}  // namespace
}  // namespace movri
