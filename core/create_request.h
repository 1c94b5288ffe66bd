#pragma once
// What a caller asks for when creating a pair (CreatePairDto), and the
// validated request handed to the pair manager (CreatePairRequest).

#include "base/result.h"
#include "core/pairs/pair_definition.h"
#include "core/records.h"

#include <optional>
#include <string>

namespace movri {

struct CreatePairDto {
  std::string provider;
  std::optional<std::string> name;
  std::optional<std::string> port_a;
  std::optional<std::string> port_b;
  // A device pair's device path (port_b names it too, as a remote pair's address).
  std::optional<std::string> address = std::nullopt;
};

struct CreatePairRequest {
  ProviderKind provider = ProviderKind::pty;
  std::optional<std::string> name;
  // Both present or both absent; for rfc2217 port_a absent and port_b the
  // remote address; for a device pair port_a absent and port_b the device's path.
  std::optional<std::string> port_a;
  std::optional<std::string> port_b;
  // A remote pair: whether creation waits for the first connection and fails
  // with it, or makes the pair at once and connects in the background (a
  // saved pair coming back while its server is down).
  bool wait_for_connection = true;

  // The pair it asks for: a far side named alone (port_b without port_a) is
  // its address; a pair of two port names has none (they are the driver's).
  PairDefinition definition() const;
};

// The first failing check ends the request; its text reaches the caller as is.
Result<CreatePairRequest> to_create_pair_request(CreatePairDto dto);

}  // namespace movri
