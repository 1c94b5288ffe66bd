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

// Reads one command's arguments key by key. The first failure is kept and
// every later read answers an empty value, so a handler reads all it needs
// and checks once:
//   CommandArgs in(args, "vsp_remove_pair");
//   auto id = in.string("id");
//   if (in.failed()) co_return in.failure();
class CommandArgs {
 public:
  CommandArgs(const Json& args, std::string_view command) : args_(args), command_(command) {}

  std::string string(std::string_view key) { return take(string_arg(args_, command_, key)); }
  bool boolean(std::string_view key) { return take(bool_arg(args_, command_, key)); }
  std::optional<std::string> optional_string(std::string_view key) {
    return take(optional_string_arg(args_, command_, key));
  }
  std::optional<std::int64_t> optional_integer(std::string_view key) {
    return take(optional_integer_arg(args_, command_, key));
  }
  StringMap string_map(std::string_view key) { return take(string_map_arg(args_, command_, key)); }

  // A decoder of the same shape as the ones above: Result<T>(args, command, key).
  template <class Decode>
  auto read(std::string_view key, Decode decode) {
    return take(decode(args_, command_, key));
  }

  // A value that decoded but is not acceptable: the argument error for key.
  void refuse(std::string_view key, std::string_view reason) {
    if (!failed()) error_ = argument_error_text(command_, key, reason);
  }

  bool failed() const { return error_.has_value(); }
  Failure<std::string> failure() const { return Failure<std::string>{*error_}; }

 private:
  template <class T>
  T take(Result<T> result) {
    if (failed()) return T{};
    if (!result) {
      error_ = std::move(result).error();
      return T{};
    }
    return std::move(result).value();
  }

  const Json& args_;
  std::string_view command_;
  std::optional<std::string> error_;
};

}  // namespace movri
