#include "core/remote/connection_texts.h"

#include "core/remote/dead_peer.h"
#include "core/vsp_error.h"

#include <asio/error.hpp>

namespace movri {

namespace {

std::string failure_text(const asio::error_code& error) {
  if (error == asio::error::connection_refused) return "服务器拒绝了连接";
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
    return "找不到这台主机";
  if (error == asio::error::network_unreachable || error == asio::error::host_unreachable)
    return "网络不通,到不了服务器";
  if (error == asio::error::eof) return "服务器关闭了连接";
  if (error == asio::error::connection_reset || error == asio::error::broken_pipe) return "服务器断开了连接";
  if (error == asio::error::timed_out) return "连接超时";
  return io_error(error).value;
}

}  // namespace

std::string connection_failure_text(const asio::error_code& error, ConnectionState during) {
  bool closed = error == asio::error::eof || error == asio::error::connection_reset;
  bool unsettled = during == ConnectionState::negotiating || during == ConnectionState::settling;
  if (closed && unsettled) return "服务器接受连接后立即关闭了它";
  if (error == asio::error::timed_out && during == ConnectionState::connected)
    return "服务器 " + std::to_string(dead_peer_limit.count()) + " 秒没有回应,连接已断开";
  return failure_text(error);
}

std::optional<std::string> deadline_text(ConnectionState during, const std::string& host) {
  switch (during) {
    case ConnectionState::looking_up:
      return "5 秒内没有查到 " + host + " 的地址(名称服务器没有应答)";
    case ConnectionState::connecting:
      return "5 秒内没有连上服务器";
    case ConnectionState::negotiating:
      return "服务器没有应答 RFC 2217 协商";
    default:
      return std::nullopt;
  }
}

}  // namespace movri
