#include "core/pty/pty_provider.h"

#include "core/pty/pty_pair.h"

namespace movri {

ProviderStatus PtyProvider::status() const {
  return ProviderStatus{ProviderKind::pty, true, "openpty 伪终端(进程内转发,随进程退出消失)"};
}

std::vector<std::string> PtyProvider::link_names(const std::string& name) const {
  return {name + "-a", name + "-b"};
}

Result<std::unique_ptr<Pair>, VspError> PtyProvider::create(const PairDefinition&, ClaimedName claimed) {
  auto pair = create_pty_pair(bridges_, std::move(claimed.name), std::move(claimed.links[0]),
                              std::move(claimed.links[1]), lines_changed_);
  if (!pair) return Failure{pair.error()};
  return std::unique_ptr<Pair>(std::move(*pair));
}

}  // namespace movri
