#pragma once
// The argument of vsp_create_pair, decoded as the other arguments are.

#include "app/commands/command_args.h"
#include "core/create_request.h"

namespace movri {

// A CreatePairDto object: a string "provider", and "name", "port_a", "port_b"
// each a string, null or absent; other members are ignored.
Result<CreatePairDto> create_pair_dto_arg(const Json& args, std::string_view command, std::string_view key);

}  // namespace movri
