#pragma once
// The kind of pair made of two pseudo-terminals joined by a bridge (PtyPair):
// id "pty-" and the name, a link per side (NAME-a, NAME-b).

#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/pairs/pair_provider.h"

#include <memory>

namespace movri {

class PtyProvider : public PairProvider {
 public:
  // bridges must outlive the provider's pairs.
  // lines_changed: told of each change of a pair's modem lines.
  PtyProvider(BridgePool& bridges, std::shared_ptr<ChangeListener> lines_changed)
      : bridges_(bridges), lines_changed_(std::move(lines_changed)) {}

  ProviderKind kind() const override { return ProviderKind::pty; }
  std::string_view id_prefix() const override { return pty_id_prefix; }
  ProviderStatus status() const override;
  std::vector<std::string> link_names(const std::string& name) const override;
  // The port names of a request are the com0com driver's business only.
  Result<std::unique_ptr<Pair>, VspError> create(const PairDefinition& definition, ClaimedName claimed) override;

 private:
  BridgePool& bridges_;
  std::shared_ptr<ChangeListener> lines_changed_;
};

}  // namespace movri
