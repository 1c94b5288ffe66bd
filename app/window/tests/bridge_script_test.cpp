/*
 * Checks the generated scripts from two sides: the injected one by searching its text for the
 * keys, the delivery one by running it in JavaScriptCore. delivered stands in for the page by
 * installing a recording function under the deliver key, and the tests compare what that function
 * received with what was sent.
 */
#include "app/window/bridge_script.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace movri {
namespace {

bool is_lower_hex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(BridgeScript, KeysAreFreshEveryRun) {
  auto first = make_bridge_keys();
  auto second = make_bridge_keys();
  EXPECT_EQ(first.token.size(), 32u);
  EXPECT_TRUE(is_lower_hex(first.token));
  EXPECT_TRUE(first.deliver_key.starts_with("__movri_vsp_event_"));
  EXPECT_NE(first.token, second.token);
  EXPECT_NE(first.deliver_key, second.deliver_key);

  auto script = bridge_user_script(first);
  EXPECT_NE(script.find(first.token), std::string::npos);
  EXPECT_NE(script.find(first.deliver_key), std::string::npos);
  EXPECT_NE(script.find(bridge_handler_name), std::string::npos);
  // This holds only while the script has no "@" of its own; adding one, even in a JavaScript
  // comment, fails the test.
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left unfilled";
}

// Evaluates the delivery script in a real JavaScript engine with a recording
// entry point and returns what the entry point received, as JSON.
std::string delivered(const BridgeKeys& keys, std::string_view event, const Json& payload) {
  // A bare context has no window object, so the setup makes one from globalThis. If the entry
  // point is never called, received stays null and the callers' comparisons fail.
  JSCContext* context = jsc_context_new();
  std::string setup = "var window = globalThis; var received = null; window[" + Json(keys.deliver_key).dump() +
                      "] = function (token, event, payload) { received = JSON.stringify([token, event, payload]); };";
  // The evaluation returns a value owned by the caller, released at once because only its side
  // effect matters.
  g_object_unref(jsc_context_evaluate(context, setup.c_str(), -1));
  auto script = event_delivery_script(keys, event, payload);
  g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
  JSCException* exception = jsc_context_get_exception(context);
  EXPECT_EQ(exception, nullptr) << (exception ? jsc_exception_get_message(exception) : "");
  JSCValue* received = jsc_context_get_value(context, "received");
  char* text = jsc_value_to_string(received);
  std::string result(text);
  g_free(text);
  g_object_unref(received);
  g_object_unref(context);
  return result;
}

TEST(BridgeScript, EventPayloadsReachThePageIntact) {
  auto keys = make_bridge_keys();
  // The byte count needs more than 32 bits but lies below 2^53, so a JavaScript number holds it
  // exactly. The text mixes quotes, a backslash, a line break, U+2028 and Chinese, which all have
  // to survive being written into script source.
  const Json payloads[] = {
      Json::array(),
      Json::parse(R"([{"id":"pty-vsp0","bytes_a_to_b":18446744073709,"name":null,"active":true}])"),
      Json{{"text", "quote\" back\\ line\n separator\u2028 </script> 中文 IO 错误: "}},
  };
  for (const auto& payload : payloads) {
    auto got = Json::parse(delivered(keys, "vsp:stats", payload));
    EXPECT_EQ(got, Json::array({keys.token, "vsp:stats", payload}));
  }

  auto script = event_delivery_script(keys, "vsp:stats", payloads[2]);
  for (unsigned char c : script) EXPECT_LT(c, 0x80) << "the script is not plain ASCII";

  // Bytes that are not UTF-8 (a file name, say) arrive replaced, not lost.
  auto broken = Json::parse(delivered(keys, "update:progress", Json{{"path", std::string("/tmp/a\xff")}}));
  // The lone byte 0xff comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(broken[2]["path"], "/tmp/a\xef\xbf\xbd");
}

}  // namespace
}  // namespace movri
