/*
 * Pins down the exact JSON and error texts that the record types produce, and which words the
 * provider and scope parsers accept. Records are compared as dumped strings, so member order and
 * the difference between null, 0 and an empty list count as much as the values. The parsers are
 * checked through the text of their errors, with an empty string standing for success.
 */
#include "core/records.h"
#include "core/vsp_error.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

TEST(Records, PairRecordKeepsMemberOrderAndWritesNull) {
  // The last {} is the note: an absent one must appear as null, not be left out.
  PairRecord record{"pty-vsp0", ProviderKind::pty, "/h/.movri/vsp/vsp0-a", "/h/.movri/vsp/vsp0-b", true, 0, 0, {}};
  EXPECT_EQ(to_json(record).dump(),
            R"({"id":"pty-vsp0","provider":"pty","port_a":"/h/.movri/vsp/vsp0-a","port_b":"/h/.movri/vsp/vsp0-b",)"
            R"("active":true,"bytes_a_to_b":0,"bytes_b_to_a":0,"note":null})");
  // The largest 64-bit count. A detour through a double would round it to 18446744073709551616.
  record.bytes_a_to_b = 18446744073709551615u;
  EXPECT_EQ(to_json(record)["bytes_a_to_b"].dump(), "18446744073709551615");
  // An empty list must stay an array rather than become null.
  EXPECT_EQ(to_json(std::vector<PairRecord>{}).dump(), "[]");
}

TEST(Records, StatusHealthAndParamsShapes) {
  ProviderStatus status{ProviderKind::pty, true, "detail"};
  EXPECT_EQ(to_json(std::vector{status}).dump(), R"([{"kind":"pty","available":true,"detail":"detail"}])");
  EXPECT_EQ(to_json(ProviderStatus{ProviderKind::com0com, false, {}}).dump(),
            R"({"kind":"com0com","available":false,"detail":null})");
  // With nothing known, secure_boot and worst_problem are null, while the device count is a plain
  // 0 and signature_blocked a plain false.
  EXPECT_EQ(to_json(DriverHealth{}).dump(),
            R"({"secure_boot":null,"com0com_devices":0,"worst_problem":null,"signature_blocked":false})");
  EXPECT_EQ(to_json(DriverHealth{true, 2, 52, true}).dump(),
            R"({"secure_boot":true,"com0com_devices":2,"worst_problem":52,"signature_blocked":true})");
  // Byte order: capitals before lower case.
  EXPECT_EQ(to_json(PortParams{{"b", "2"}, {"B", "1"}, {"a", "3"}}).dump(), R"({"B":"1","a":"3","b":"2"})");
}

TEST(Records, ProviderKindAndScopeParsing) {
  struct Case {
    std::string text;
    std::string error;  // empty when accepted
  };
  // Matching is exact: neither case nor surrounding blanks are forgiven, and the error quotes the
  // input so that a stray blank shows.
  for (const auto& [text, error] : std::vector<Case>{{"pty", ""},
                                                     {"com0com", ""},
                                                     {"PTY", "unknown provider 'PTY'"},
                                                     {"", "unknown provider ''"},
                                                     {" pty", "unknown provider ' pty'"}}) {
    auto kind = parse_provider_kind(text);
    EXPECT_EQ(kind.ok() ? "" : kind.error(), error) << text;
    if (kind) {
      // An accepted word has to come back unchanged from provider_kind_text.
      EXPECT_EQ(provider_kind_text(*kind), text);
    }
  }
  for (const auto& [text, error] : std::vector<Case>{{"a", ""},
                                                     {"b", ""},
                                                     {"both", ""},
                                                     {"Both", "未知应用范围: Both"},
                                                     {"B", "未知应用范围: B"},
                                                     {"", "未知应用范围: "}}) {
    auto scope = parse_param_scope(text);
    EXPECT_EQ(scope.ok() ? "" : scope.error(), error) << text;
  }
}

TEST(VspErrorText, PrefixPerKind) {
  // Wording and number are the system's own for the error, here as Linux has them: EACCES is 13
  // and ENAMETOOLONG, passed as an error_code below, is 36.
  EXPECT_EQ(io_error(EACCES).text(), "IO 错误: Permission denied (os error 13)");
  EXPECT_EQ(io_error(std::error_code(ENAMETOOLONG, std::system_category())).text(),
            "IO 错误: File name too long (os error 36)");
  EXPECT_EQ(pair_not_found("").text(), "端口对不存在: ");
  EXPECT_EQ(pair_not_found("pty-vsp9").text(), "端口对不存在: pty-vsp9");
  EXPECT_EQ(provider_unavailable("com0com 仅支持 Windows 平台").text(), "provider 不可用: com0com 仅支持 Windows 平台");
  EXPECT_EQ(parse_error("非法端口对名称: a/b").text(), "解析失败: 非法端口对名称: a/b");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((VspError{VspError::Kind::NeedAdmin, "x"}).text(), "需要管理员权限: x");
  EXPECT_EQ((VspError{VspError::Kind::Command, "x"}).text(), "命令执行失败: x");
}

}  // namespace
}  // namespace movri
