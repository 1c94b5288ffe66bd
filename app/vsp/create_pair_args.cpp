/*
 * Turns one object argument into a CreatePairDto, stopping at the first member that is missing or
 * of the wrong type and naming it in the error.
 */
#include "app/vsp/create_pair_args.h"

namespace movri {

Result<CreatePairDto> create_pair_dto_arg(const Json& args, std::string_view command, std::string_view key) {
  auto object = object_arg(args, command, key);
  if (!object) return fail(object.error());
  auto member_error = [&](std::string_view member, std::string reason) {
    return fail(argument_error_text(command, key, "member '" + std::string(member) + "' " + reason));
  };
  CreatePairDto dto;
  auto provider = object->find("provider");
  if (provider == object->end()) return member_error("provider", "is missing");
  if (!provider->is_string()) return member_error("provider", wrong_type_text("a string", *provider));
  dto.provider = provider->get<std::string>();
  // Pairs each optional member with the field it fills, so that all four share one check. An
  // absent or null member leaves its field as CreatePairDto initialises it.
  for (auto [member, field] : {std::pair{"name", &dto.name}, {"port_a", &dto.port_a}, {"port_b", &dto.port_b},
                                {"address", &dto.address}}) {
    auto value = object->find(member);
    if (value == object->end() || value->is_null()) continue;
    if (!value->is_string()) return member_error(member, wrong_type_text("a string or null", *value));
    *field = value->get<std::string>();
  }
  return dto;
}

}  // namespace movri
