/*
 * Plugs remote pairs into the provider interface: wanted_name checks the name a definition asks
 * for, and create turns the definition and the claimed name and link into a running pair.
 */
#include "core/remote/remote_provider.h"

#include "core/remote/remote_pair.h"

namespace movri {

ProviderStatus RemoteProvider::status() const {
  return ProviderStatus{ProviderKind::rfc2217, true,
                        "远程串口: 本地链接经 RFC 2217 或 TCP 连到网络上的串口服务器(断线自动重连,随进程退出消失)"};
}

Result<std::optional<std::string>, VspError> RemoteProvider::wanted_name(const PairDefinition& definition) const {
  const auto& name = definition.name;
  // The name is the link's own file name, so "." and ".." would name folders.
  if (name && (*name == "." || *name == "..")) return Failure{parse_error("非法端口对名称: " + *name)};
  // An empty name counts as none given: both succeed with nullopt, while "abc" comes back
  // unchanged.
  if (name && name->empty()) return std::optional<std::string>();
  return name;
}

Result<std::unique_ptr<Pair>, VspError> RemoteProvider::create(const PairDefinition& definition, ClaimedName claimed) {
  // One link is used, since only side A has a terminal. A missing address is passed on as empty
  // text and left to create_remote_pair's parser.
  auto pair = create_remote_pair(bridges_, std::move(claimed.name), std::move(claimed.links[0]),
                                 definition.address.value_or(""), listener_, definition.wait_for_connection, times_,
                                 lines_changed_);
  if (!pair) return Failure{pair.error()};
  return std::unique_ptr<Pair>(std::move(*pair));
}

}  // namespace movri
