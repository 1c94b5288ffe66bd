#pragma once
// The kinds of pair this process makes, in the order their pairs are listed.
// An id names its provider by its prefix; the rest is the pair's name.

#include "core/pairs/pair_provider.h"
#include "core/records.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

class ProviderRegistry {
 public:
  // One provider per kind; its pairs are listed after those of the kinds added before it.
  void add(std::unique_ptr<PairProvider> provider);

  struct Found {
    PairProvider* provider = nullptr;
    std::size_t rank = 0;  // its place in the order of the list
  };
  std::optional<Found> find(ProviderKind kind) const;

  struct Named : Found {
    std::string name;
  };
  // The provider whose prefix the id begins with, and the name after it.
  std::optional<Named> find_id(std::string_view id) const;

  // Every provider's vsp_status entry, in order.
  std::vector<ProviderStatus> status() const;

 private:
  std::vector<std::unique_ptr<PairProvider>> providers_;
};

}  // namespace movri
