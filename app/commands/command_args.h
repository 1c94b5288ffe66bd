#pragma once
// Decoding of command arguments by key. Every failure is the argument error
// text: it names the argument key and the command and says what was wrong.

#include "base/result.h"

#include "base/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace movri {

using StringMap = std::map<std::string, std::string>;

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason);

// A JSON string under key; the key must be present.
Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key);
// A JSON boolean under key; the key must be present.
Result<bool> bool_arg(const Json& args, std::string_view command, std::string_view key);
// A JSON string, null, or the key absent (the last two give nullopt).
Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view command,
                                                       std::string_view key);
// A JSON integer, null, or the key absent (the last two give nullopt).
Result<std::optional<std::int64_t>> optional_integer_arg(const Json& args, std::string_view command,
                                                         std::string_view key);
// A JSON object whose member values are all strings; the key must be present.
Result<StringMap> string_map_arg(const Json& args, std::string_view command, std::string_view key);
// A JSON object under key, returned as is; the key must be present.
Result<Json> object_arg(const Json& args, std::string_view command, std::string_view key);

// The name JSON uses for the type of a value ("string", "number", ...).
std::string json_type_name(const Json& value);

// "expected <expected>, got <the value's JSON type>".
std::string wrong_type_text(std::string_view expected, const Json& got);

}  // namespace movri
