/*
 * Builds the core's errors and turns them into display text. The factory functions fill in a kind
 * and a value, and text() puts the kind's prefix in front only when asked, so value itself stays
 * unprefixed.
 */
#include "core/vsp_error.h"

namespace movri {

namespace {

const char* prefix(VspError::Kind kind) {
  switch (kind) {
    case VspError::Kind::Io: return "IO 错误: ";
    case VspError::Kind::NeedAdmin: return "需要管理员权限: ";
    case VspError::Kind::PairNotFound: return "端口对不存在: ";
    case VspError::Kind::ProviderUnavailable: return "provider 不可用: ";
    case VspError::Kind::Parse: return "解析失败: ";
    case VspError::Kind::Command: return "命令执行失败: ";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new kind lacks a case.
  return "";
}

}  // namespace

std::string VspError::text() const { return prefix(kind) + value; }

VspError io_error(int errno_value) {
  // generic_category's message is strerror's text, without strerror's shared buffer.
  return {VspError::Kind::Io,
          std::generic_category().message(errno_value) + " (os error " + std::to_string(errno_value) + ")"};
}

VspError io_error(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return io_error(error.value());
  // In other categories the number is not an errno, so only the message is kept.
  return {VspError::Kind::Io, error.message()};
}

VspError pair_not_found(std::string id) { return {VspError::Kind::PairNotFound, std::move(id)}; }
VspError provider_unavailable(std::string detail) {
  return {VspError::Kind::ProviderUnavailable, std::move(detail)};
}
VspError parse_error(std::string detail) { return {VspError::Kind::Parse, std::move(detail)}; }

}  // namespace movri
