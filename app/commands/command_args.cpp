/*
 * Turns members of a command's JSON argument object into typed values, with one function for each
 * accepted type. A decoder finds the member through lookup, checks its JSON type, and answers
 * either the value or a failure whose text comes from argument_error_text, so the user sees which
 * key of which command was wrong. The functions hold no state between calls; keeping the first of
 * several failures is left to CommandArgs.
 */
#include "app/commands/command_args.h"

namespace movri {

using json = Json;

// A missing id for vsp_remove_pair reads: invalid argument 'id' for command vsp_remove_pair:
// required key 'id' is missing.
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid argument '";
  text += key;
  text += "' for command ";
  text += command;
  text += ": ";
  text += reason;
  return text;
}

// The library's three numeric kinds share one name, so 1.5 given where an integer is wanted reads
// "expected an integer or null, got number".
std::string json_type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "unsupported value";
  }
}

namespace {

// The value under key, or nullptr when the key is absent.
const json* lookup(const json& args, std::string_view key) {
  // Arguments that are not an object, null included, count as having no keys: required ones are
  // then reported missing and optional ones come back empty.
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

std::string missing(std::string_view key) { return "required key '" + std::string(key) + "' is missing"; }

}  // namespace

std::string wrong_type_text(std::string_view expected, const json& got) {
  return "expected " + std::string(expected) + ", got " + json_type_name(got);
}

Result<std::string> string_arg(const json& args, std::string_view command, std::string_view key) {
  const json* value = lookup(args, key);
  if (value == nullptr) return fail(argument_error_text(command, key, missing(key)));
  if (!value->is_string()) return fail(argument_error_text(command, key, wrong_type_text("a string", *value)));
  return value->get<std::string>();
}

Result<bool> bool_arg(const json& args, std::string_view command, std::string_view key) {
  const json* value = lookup(args, key);
  if (value == nullptr) return fail(argument_error_text(command, key, missing(key)));
  if (!value->is_boolean()) return fail(argument_error_text(command, key, wrong_type_text("a boolean", *value)));
  return value->get<bool>();
}

Result<std::optional<std::string>> optional_string_arg(const json& args, std::string_view command,
                                                       std::string_view key) {
  const json* value = lookup(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string())
    return fail(argument_error_text(command, key, wrong_type_text("a string or null", *value)));
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::optional<std::int64_t>> optional_integer_arg(const json& args, std::string_view command,
                                                         std::string_view key) {
  const json* value = lookup(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  // This check has to come before the conversion: is_number_integer is also true for unsigned
  // values, and 9223372036854775808, one above INT64_MAX, would come out of get<std::int64_t>()
  // negative.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX)
    return fail(argument_error_text(command, key, "the number is too large"));
  // A float is refused even when its value is whole, such as 2.0.
  if (!value->is_number_integer())
    return fail(argument_error_text(command, key, wrong_type_text("an integer or null", *value)));
  return std::optional<std::int64_t>{value->get<std::int64_t>()};
}

Result<StringMap> string_map_arg(const json& args, std::string_view command, std::string_view key) {
  const json* value = lookup(args, key);
  if (value == nullptr) return fail(argument_error_text(command, key, missing(key)));
  if (!value->is_object())
    return fail(argument_error_text(command, key, wrong_type_text("an object of strings", *value)));
  StringMap map;
  for (const auto& [name, member] : value->items()) {
    // One member of another type fails the whole map: {"a": "x", "b": 1} answers "member 'b'
    // expected a string, got number" and no entries. An empty object is accepted and gives an
    // empty map.
    if (!member.is_string())
      return fail(argument_error_text(command, key,
                                      "member '" + name + "' " + wrong_type_text("a string", member)));
    map.emplace(name, member.get<std::string>());
  }
  return map;
}

Result<json> object_arg(const json& args, std::string_view command, std::string_view key) {
  const json* value = lookup(args, key);
  if (value == nullptr) return fail(argument_error_text(command, key, missing(key)));
  if (!value->is_object()) return fail(argument_error_text(command, key, wrong_type_text("an object", *value)));
  return *value;
}

}  // namespace movri
