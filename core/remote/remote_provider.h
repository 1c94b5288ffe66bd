#pragma once
// The kind of pair whose side A is a pseudo-terminal here and whose side B is
// a serial port on a server, over RFC 2217 or raw TCP (RemotePair): id
// "rfc2217-" and the name, one link (NAME), the address in the definition.

#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/pairs/pair_provider.h"
#include "core/remote/remote_times.h"

#include <memory>

namespace movri {

class RemoteProvider : public PairProvider {
 public:
  // bridges must outlive the provider's pairs; listener is told when a pair
  // connects, loses its connection, fails a try, comes or goes; times are
  // its connections' waits; lines_changed is told of each change of a pair's
  // modem lines.
  RemoteProvider(BridgePool& bridges, std::shared_ptr<ChangeListener> listener, const RemoteTimes& times = {},
                 std::shared_ptr<ChangeListener> lines_changed = nullptr)
      : bridges_(bridges), listener_(std::move(listener)), times_(times), lines_changed_(std::move(lines_changed)) {}

  ProviderKind kind() const override { return ProviderKind::rfc2217; }
  std::string_view id_prefix() const override { return remote_id_prefix; }
  ProviderStatus status() const override;
  std::vector<std::string> link_names(const std::string& name) const override { return {name}; }
  // "." and ".." are refused; an empty name asks for an automatic one.
  Result<std::optional<std::string>, VspError> wanted_name(const PairDefinition& definition) const override;
  // Waits for the first connection (at most times.attempt_limit) unless the
  // definition says not to; then it connects in the background from the start.
  Result<std::unique_ptr<Pair>, VspError> create(const PairDefinition& definition, ClaimedName claimed) override;
  bool creation_may_wait() const override { return true; }
  void pairs_changed() override { listener_->notify(); }

 private:
  BridgePool& bridges_;
  std::shared_ptr<ChangeListener> listener_;
  const RemoteTimes times_;
  std::shared_ptr<ChangeListener> lines_changed_;
};

}  // namespace movri
