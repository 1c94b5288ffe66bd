// The core's texts as movri-vsp-ctl says them: the window's table, read the
// same way (the cases of ui/src/coreText.test.ts).

#include "app/ctl/core_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace movri::ctl {
namespace {

// Each case gives a text and the exact answer wanted. A known opening is translated and what
// follows it is read again, so "解析失败: 非法端口对名称: a/b" becomes "Not understood: " and then "Not a
// valid pair name: a/b". What is not known must come back unchanged: a text already in English,
// the empty one, and a known sentence with " (again)" after it, which shows that a fixed sentence
// counts only when it is the whole text.
TEST(CoreTextTest, SaysTheCoresTextsInEnglishAsTheWindowDoes) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"端口对不存在: pty-vsp0", "No such pair: pty-vsp0"},
      {"解析失败: 非法端口对名称: a/b", "Not understood: Not a valid pair name: a/b"},
      {"解析失败: 端口对名称已存在: modem", "Not understood: A pair of this name already exists: modem"},
      {"解析失败: 两个串口号要么都填,要么都留空", "Not understood: Give both port numbers or neither"},
      {"解析失败: 端口对名称已被另一个进程使用: lab (pid 12 movri-vsp)",
       "Not understood: Another program holds a pair of this name: lab (pid 12 movri-vsp)"},
      // The system's own words stay as they came.
      {"IO 错误: Too many open files (os error 24)", "I/O error: Too many open files (os error 24)"},
      {"IO 错误: 无法连接 rfc2217://127.0.0.1:7000: 服务器拒绝了连接",
       "I/O error: Cannot connect to rfc2217://127.0.0.1:7000: The server refused the connection"},
      {"IO 错误: 无法连接 tcp://[::1]:7000: Connection reset by peer (os error 104)",
       "I/O error: Cannot connect to tcp://[::1]:7000: Connection reset by peer (os error 104)"},
      {"服务器关闭了连接", "The server closed the connection"},
      {"解析失败: 远程地址缺少端口号: tcp://host", "Not understood: The port is missing: tcp://host"},
      {"sha256 校验失败: 期望 aa, 实得 bb", "SHA-256 check failed: expected aa, got bb"},
      {"服务器 30 秒没有回应,连接已断开", "The server did not respond for 30 s: the connection was dropped"},
      {"the traffic monitor of pty-x is off", "the traffic monitor of pty-x is off"},
      {"服务器拒绝了连接 (again)", "服务器拒绝了连接 (again)"},
      {"", ""},
  };
  // EXPECT rather than ASSERT lets the later cases run after a mismatch, and the source text
  // printed tells which one failed.
  for (const auto& [core, english] : cases) EXPECT_EQ(english_core_text(core), english) << core;
}

}  // namespace
}  // namespace movri::ctl
