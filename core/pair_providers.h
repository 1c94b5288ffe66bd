#pragma once
// The kinds of pair this process makes: the one place where each is registered.

#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/pairs/provider_registry.h"
#include "core/remote/remote_times.h"

#include <memory>

namespace movri {

// What the providers are given; each takes what its pairs need.
struct ProviderNeeds {
  BridgePool& bridges;                            // outlives every pair
  std::shared_ptr<ChangeListener> lines_changed;  // a pair's modem lines changed
  std::shared_ptr<ChangeListener> remote_changed;  // a remote pair's connection changed, or one came or went
  RemoteTimes remote_times;
};

// In the order their pairs are listed: PTY pairs, then remote ones, then device ones.
void register_pair_providers(ProviderRegistry& registry, const ProviderNeeds& needs);

}  // namespace movri
