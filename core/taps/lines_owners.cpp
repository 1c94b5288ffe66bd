#include "core/taps/lines_owners.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace movri {

namespace {

// A pidfd reads as ready once its process has exited.
bool has_ended(const UniqueFd& holder) {
  struct pollfd watched {holder.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;
}

}  // namespace

LinesOwners::Claim LinesOwners::claim(LineSide side, std::string_view link, pid_t holder) {
  auto& owner = owners_[index_of(side)];
  if (owner && has_ended(owner->holder)) owner.reset();
  // The owning link keeps its first holder while that lives, whoever else
  // uses the same link.
  if (owner) return owner->link == link ? Claim::granted : Claim::busy;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, holder, 0)));
  if (!pidfd) return Claim::holder_gone;
  owner = Owner{std::string(link), std::move(pidfd)};
  return Claim::granted;
}

std::optional<std::string> LinesOwners::owner(LineSide side) {
  auto& owner = owners_[index_of(side)];
  if (owner && has_ended(owner->holder)) owner.reset();
  if (!owner) return std::nullopt;
  return owner->link;
}

void LinesOwners::release(std::string_view link) {
  for (auto& owner : owners_)
    if (owner && owner->link == link) owner.reset();
}

}  // namespace movri
