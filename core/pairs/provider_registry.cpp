/*
 * Keeps the providers in a vector whose index is the rank handed out with each lookup. Providers
 * are appended and never taken out, so a rank stays right, and the raw pointers stay owned here.
 */
#include "core/pairs/provider_registry.h"

namespace movri {

void ProviderRegistry::add(std::unique_ptr<PairProvider> provider) { providers_.push_back(std::move(provider)); }

std::optional<ProviderRegistry::Found> ProviderRegistry::find(ProviderKind kind) const {
  for (std::size_t rank = 0; rank < providers_.size(); ++rank)
    if (providers_[rank]->kind() == kind) return Found{providers_[rank].get(), rank};
  return std::nullopt;
}

std::optional<ProviderRegistry::Named> ProviderRegistry::find_id(std::string_view id) const {
  for (std::size_t rank = 0; rank < providers_.size(); ++rank) {
    std::string_view prefix = providers_[rank]->id_prefix();
    // The first match wins: were one prefix the beginning of another, the provider added earlier
    // would take both kinds' ids.
    if (id.starts_with(prefix)) return Named{{providers_[rank].get(), rank}, std::string(id.substr(prefix.size()))};
  }
  return std::nullopt;
}

std::vector<ProviderStatus> ProviderRegistry::status() const {
  std::vector<ProviderStatus> all;
  for (const auto& provider : providers_) all.push_back(provider->status());
  return all;
}

}  // namespace movri
