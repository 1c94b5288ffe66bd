#pragma once
// What the user reads when a remote pair's try or connection fails, from
// what failed and where the connection was. The texts name the product's
// figures (the 5 s a try may take, the dead peer's limit), whatever a test
// passes in.

#include "core/remote/connection_state.h"

#include <asio/error_code.hpp>

#include <optional>
#include <string>

namespace movri {

// A failed lookup, connect, read or write.
std::string connection_failure_text(const asio::error_code& error, ConnectionState during);

// The try's deadline passed; nothing once the server has answered (the
// settling, the connection and the pauses have deadlines of their own).
std::optional<std::string> deadline_text(ConnectionState during, const std::string& host);

}  // namespace movri
