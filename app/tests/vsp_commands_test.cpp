// The nine vsp_ commands through the dispatcher, as the hosts serve them.

#include "app/tests/command_test_support.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

// Members are built in this order and destroyed in reverse, so the temporary home and the recorder
// are there before the application is constructed and are still there while it shuts down. Moving
// application up would break both. No test here calls start(); requests are answered without it.
struct VspCommandsTest : ::testing::Test {
  TempHome home;
  RecordedEvents events;
  Application application{events};

  // Waits for the answer by way of call, so a test can compare results one after another. Without
  // args the request carries an empty object.
  CommandResult run(std::string_view name, Json args = Json::object()) {
    return call(application.dispatcher(), name, std::move(args));
  }
};

// One request and the exact text it must produce. Where a row writes its args as {}, they are a
// JSON null and not an empty object, and a command that needs a key must still report that key as
// missing.
struct Case {
  std::string command;
  Json args;
  std::string answer;  // the JSON result as text, or the error text
};

// Folds success and failure into one string, so that both kinds of answer fit one column of the
// table. Because the dumped text is compared, the order of the keys counts as well as their
// values.
std::string answer_of(const CommandResult& result) { return result.ok() ? result.value().dump() : result.error(); }

// Every creation in the table is refused, so no row leaves a pair behind for a later one and rows
// can be added or moved freely. Several rows break two rules at once to pin which is reported:
// vsp_apply_params with id "x" and scope "bad" complains about the id, and with a good id and
// scope "B" about the scope, before it gets as far as the platform.
TEST_F(VspCommandsTest, AnswersAndErrorTexts) {
  // The refusal expected from a com0com request once its arguments have passed, so these rows hold
  // on hosts other than Windows. vsp_install_driver answers with the same reason but without the
  // leading provider part, which is why its row spells the text out.
  const std::string windows_only = "provider 不可用: com0com 仅支持 Windows 平台";
  // The com0com ids probe how the number is read: "7" and "+7" both count as numbers and reach the
  // platform check, while an empty number, "x7" and 4294967296 are unknown pairs. The last is
  // 2^32, one more than 32 unsigned bits hold; cut down to 32 bits it would turn into pair 0.
  const std::vector<Case> cases = {
      {"vsp_status", {},
       R"j([{"kind":"pty","available":true,"detail":"openpty 伪终端(进程内转发,随进程退出消失)"},)j"
       R"j({"kind":"rfc2217","available":true,"detail":"远程串口: 本地链接经 RFC 2217 或 TCP 连到网络上的串口服务器(断线自动重连,随进程退出消失)"},)j"
       R"j({"kind":"device","available":true,"detail":"本地串口设备: 程序打开本地链接,字节经桥接到设备(拔出后保留链接,插回自动重开,随进程退出消失)"}])j"},
      {"vsp_remote_state", {}, "[]"},
      {"vsp_device_states", {}, "[]"},
      {"vsp_remote_retry", {}, "invalid argument 'id' for command vsp_remote_retry: required key 'id' is missing"},
      {"vsp_remote_retry", {{"id", "rfc2217-vsp0"}}, "端口对不存在: rfc2217-vsp0"},
      {"vsp_remote_retry", {{"id", "pty-vsp0"}}, "端口对不存在: pty-vsp0"},
      {"vsp_list_pairs", {}, "[]"},
      {"vsp_driver_health", {},
       R"({"secure_boot":null,"com0com_devices":0,"worst_problem":null,"signature_blocked":false})"},
      {"vsp_fix_driver", {}, windows_only},
      {"vsp_install_driver", {}, "com0com 仅支持 Windows 平台"},

      {"vsp_remove_pair", {}, "invalid argument 'id' for command vsp_remove_pair: required key 'id' is missing"},
      {"vsp_remove_pair", {{"id", 5}}, "invalid argument 'id' for command vsp_remove_pair: expected a string, got number"},
      {"vsp_remove_pair", {{"id", "pty-vsp9"}}, "端口对不存在: pty-vsp9"},
      {"vsp_remove_pair", {{"id", "vsp9"}}, "端口对不存在: vsp9"},
      {"vsp_remove_pair", {{"id", "com0com-7"}}, windows_only},
      {"vsp_remove_pair", {{"id", "com0com-+7"}}, windows_only},
      {"vsp_remove_pair", {{"id", "com0com-"}}, "端口对不存在: com0com-"},
      {"vsp_remove_pair", {{"id", "com0com-x7"}}, "端口对不存在: com0com-x7"},
      {"vsp_remove_pair", {{"id", "com0com-4294967296"}}, "端口对不存在: com0com-4294967296"},

      {"vsp_create_pair", {}, "invalid argument 'command' for command vsp_create_pair: required key 'command' is missing"},
      {"vsp_create_pair", {{"command", "pty"}},
       "invalid argument 'command' for command vsp_create_pair: expected an object, got string"},
      {"vsp_create_pair", {{"command", Json::object()}},
       "invalid argument 'command' for command vsp_create_pair: member 'provider' is missing"},
      {"vsp_create_pair", {{"command", {{"provider", 1}}}},
       "invalid argument 'command' for command vsp_create_pair: member 'provider' expected a string, got number"},
      {"vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", 3}}}},
       "invalid argument 'command' for command vsp_create_pair: member 'name' expected a string or null, got number"},
      {"vsp_create_pair", {{"command", {{"provider", "PTY"}}}}, "unknown provider 'PTY'"},
      {"vsp_create_pair", {{"command", {{"provider", "pty"}, {"port_a", "COM1"}, {"port_b", nullptr}}}},
       "两个串口号要么都填,要么都留空"},
      {"vsp_create_pair",
       {{"command", {{"provider", "com0com"}, {"name", nullptr}, {"port_a", nullptr}, {"port_b", nullptr}}}},
       windows_only},
      {"vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "a/b"}}}}, "解析失败: 非法端口对名称: a/b"},
      {"vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", ""}}}}, "解析失败: 非法端口对名称: "},
      {"vsp_create_pair", {{"command", {{"provider", "device"}, {"address", 7}}}},
       "invalid argument 'command' for command vsp_create_pair: member 'address' expected a string or null, got number"},
      {"vsp_create_pair", {{"command", {{"provider", "device"}, {"name", "board"}}}},
       "a device pair needs the path of its device in address, such as /dev/ttyUSB0"},
      {"vsp_create_pair", {{"command", {{"provider", "device"}, {"address", "ttyUSB0"}}}},
       "a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name in /dev/serial/by-id: "
       "ttyUSB0"},
      {"vsp_create_pair", {{"command", {{"provider", "device"}, {"name", ".."}, {"address", "/dev/ttyUSB0"}}}},
       "解析失败: 非法端口对名称: .."},

      {"vsp_get_params", {}, "invalid argument 'id' for command vsp_get_params: required key 'id' is missing"},
      {"vsp_get_params", {{"id", "pty-vsp0"}}, "不是 com0com 端口对: pty-vsp0"},
      {"vsp_get_params", {{"id", "com0com-4294967296"}}, "不是 com0com 端口对: com0com-4294967296"},
      {"vsp_get_params", {{"id", "com0com-3"}}, "[{},{}]"},

      {"vsp_apply_params", {{"id", "com0com-3"}, {"params", Json::object()}},
       "invalid argument 'scope' for command vsp_apply_params: required key 'scope' is missing"},
      {"vsp_apply_params", {{"id", "com0com-3"}, {"scope", "a"}, {"params", {{"EmuBR", 1}}}},
       "invalid argument 'params' for command vsp_apply_params: member 'EmuBR' expected a string, got number"},
      {"vsp_apply_params", {{"id", "x"}, {"scope", "bad"}, {"params", Json::object()}}, "不是 com0com 端口对: x"},
      {"vsp_apply_params", {{"id", "com0com-3"}, {"scope", "B"}, {"params", Json::object()}}, "未知应用范围: B"},
      {"vsp_apply_params", {{"id", "com0com-3"}, {"scope", "both"}, {"params", Json::object()}}, windows_only},
      {"vsp_apply_params", {{"id", "com0com-3"}, {"scope", "a"}, {"params", {{"EmuBR", "yes"}}}}, windows_only},

      {"Vsp_status", {}, "command Vsp_status not found"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the command with its args tells which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(answer_of(run(c.command, c.args)), c.answer) << c.command << " " << c.args;
}

TEST_F(VspCommandsTest, CreateListRemove) {
  // Null for the name and both ports must count as not given, so the pair gets the generated name
  // vsp0. The unknown member "extra" has to be ignored rather than refused.
  auto created = run("vsp_create_pair", {{"command",
                                          {{"provider", "pty"},
                                           {"name", nullptr},
                                           {"port_a", nullptr},
                                           {"port_b", nullptr},
                                           {"extra", true}}}});
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string link_dir = home.link_dir().string();
  // The full text pins the key order, the id made of provider and name, and the two links named
  // after the pair with -a and -b.
  EXPECT_EQ(created.value().dump(), R"({"id":"pty-vsp0","provider":"pty","port_a":")" + link_dir +
                                        R"(/vsp0-a","port_b":")" + link_dir +
                                        R"(/vsp0-b","active":true,"bytes_a_to_b":0,"bytes_b_to_a":0,"note":null})");
  // Equality with the creation's answer holds because nothing has opened the links, so both byte
  // counters are still 0.
  EXPECT_EQ(run("vsp_list_pairs").value(), Json::array({created.value()}));
  // A removal that worked answers with null; value() holds it as a result, not as an error.
  EXPECT_EQ(run("vsp_remove_pair", {{"id", "pty-vsp0"}}).value(), nullptr);
  EXPECT_EQ(run("vsp_list_pairs").value(), Json::array());
  // symlink_status looks at the link itself. A plain exists(path) follows it and would also report
  // false for a link left dangling after its terminal has gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link_dir + "/vsp0-a")));
}

// Sends the second creation without waiting for the first, so the two may overlap. Each must still
// be answered and must get a name of its own.
TEST_F(VspCommandsTest, CreationsSentTogetherBothAnswer) {
  Json args = {{"command", {{"provider", "pty"}}}};
  // The callbacks refer to these promises on the stack, so the test must not leave before both
  // have been fulfilled; the two get() calls below wait for that.
  std::promise<CommandResult> first, second;
  application.dispatcher().dispatch("vsp_create_pair", args, [&](CommandResult r) { first.set_value(r); });
  application.dispatcher().dispatch("vsp_create_pair", args, [&](CommandResult r) { second.set_value(r); });
  // A set, because either request may be the one that gets vsp0. If both got the same id, the set
  // would shrink to one element and the comparison would fail.
  std::set<std::string> ids{first.get_future().get().value()["id"], second.get_future().get().value()["id"]};
  EXPECT_EQ(ids, (std::set<std::string>{"pty-vsp0", "pty-vsp1"}));
}

}  // namespace
}  // namespace movri
