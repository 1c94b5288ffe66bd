/*
 * Checks the Chinese texts a user is shown when a connection fails or a try runs out of time. Both
 * functions under test choose the text by the connection's state at that moment; the failure text
 * depends on the error as well.
 */
#include "core/remote/connection_texts.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movri {
namespace {

using State = ConnectionState;

TEST(ConnectionTexts, AFailureSaysWhatHappenedWhereTheConnectionWas) {
  struct Case {
    asio::error_code error;
    State during;
    std::string text;
  };
  // One error can need different words: eof reads as a plain close once connected, but as a server
  // that hangs up straight away while negotiating or settling. A broken pipe reads the same in
  // both phases.
  const std::vector<Case> cases = {
      {asio::error::connection_refused, State::connecting, "服务器拒绝了连接"},
      {asio::error::host_not_found, State::looking_up, "找不到这台主机"},
      {asio::error::host_not_found_try_again, State::looking_up, "找不到这台主机"},
      {asio::error::network_unreachable, State::connecting, "网络不通,到不了服务器"},
      {asio::error::host_unreachable, State::connecting, "网络不通,到不了服务器"},
      {asio::error::eof, State::connected, "服务器关闭了连接"},
      {asio::error::connection_reset, State::connected, "服务器断开了连接"},
      {asio::error::broken_pipe, State::connected, "服务器断开了连接"},
      // Closed before it settled: a server that takes the connection and goes.
      {asio::error::eof, State::negotiating, "服务器接受连接后立即关闭了它"},
      {asio::error::eof, State::settling, "服务器接受连接后立即关闭了它"},
      {asio::error::connection_reset, State::settling, "服务器接受连接后立即关闭了它"},
      {asio::error::broken_pipe, State::settling, "服务器断开了连接"},
      // The kernel's keep-alive gave up on a connection that was up.
      {asio::error::timed_out, State::connected, "服务器 25 秒没有回应,连接已断开"},
      {asio::error::timed_out, State::connecting, "连接超时"},
  };
  for (const auto& test : cases) {
    // Several cases share a message, eof alone three times, so the expected text is what
    // identifies a failing one.
    SCOPED_TRACE(test.error.message());
    EXPECT_EQ(connection_failure_text(test.error, test.during), test.text);
  }
}

TEST(ConnectionTexts, ATrysDeadlineSaysWhatWasAwaited) {
  struct Case {
    State during;
    std::optional<std::string> text;
  };
  // Only the states that wait for an answer have a text; the others must give none. The host's
  // name appears only in the lookup text.
  const std::vector<Case> cases = {
      {State::looking_up, "5 秒内没有查到 device.example 的地址(名称服务器没有应答)"},
      {State::connecting, "5 秒内没有连上服务器"},
      {State::negotiating, "服务器没有应答 RFC 2217 协商"},
      {State::settling, std::nullopt},
      {State::connected, std::nullopt},
      {State::waiting, std::nullopt},
  };
  for (const auto& test : cases) EXPECT_EQ(deadline_text(test.during, "device.example"), test.text);
}

}  // namespace
}  // namespace movri
