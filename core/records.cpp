#include "core/records.h"

#include "core/com0com/com0com.h"

namespace movri {

namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  // Tests presence, not the value: a secure_boot holding false is written as false, and only an
  // absent one as null.
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string_view provider_kind_text(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::com0com: return "com0com";
    case ProviderKind::pty: return "pty";
    case ProviderKind::rfc2217: return "rfc2217";
    case ProviderKind::device: return "device";
  }
  return "pty";
}

Result<ProviderKind> parse_provider_kind(std::string_view text) {
  if (text == "pty") return ProviderKind::pty;
  if (text == "com0com") return ProviderKind::com0com;
  if (text == "rfc2217") return ProviderKind::rfc2217;
  if (text == "device") return ProviderKind::device;
  return fail("unknown provider '" + std::string(text) + "'");
}

std::string pair_id(ProviderKind kind, std::string_view name) {
  std::string_view prefix = remote_id_prefix;
  switch (kind) {
    case ProviderKind::com0com: prefix = com0com_id_prefix; break;
    case ProviderKind::pty: prefix = pty_id_prefix; break;
    case ProviderKind::rfc2217: break;
    case ProviderKind::device: prefix = device_id_prefix; break;
  }
  return std::string(prefix) + std::string(name);
}

Result<ParamScope> parse_param_scope(std::string_view text) {
  if (text == "a") return ParamScope::a;
  if (text == "b") return ParamScope::b;
  if (text == "both") return ParamScope::both;
  return fail("未知应用范围: " + std::string(text));
}

Json to_json(const PairRecord& record) {
  Json json = Json::object();
  json["id"] = record.id;
  json["provider"] = provider_kind_text(record.provider);
  json["port_a"] = record.port_a;
  json["port_b"] = record.port_b;
  json["active"] = record.active;
  json["bytes_a_to_b"] = record.bytes_a_to_b;
  json["bytes_b_to_a"] = record.bytes_b_to_a;
  json["note"] = or_null(record.note);
  if (record.faults) json["faults"] = true;
  return json;
}

Json to_json(const ProviderStatus& status) {
  Json json = Json::object();
  json["kind"] = provider_kind_text(status.kind);
  json["available"] = status.available;
  json["detail"] = or_null(status.detail);
  return json;
}

Json to_json(const PortParams& params) {
  Json json = Json::object();
  // An empty map gives an empty object, not null.
  for (const auto& [name, value] : params) json[name] = value;
  return json;
}

Json to_json(const DriverHealth& health) {
  Json json = Json::object();
  json["secure_boot"] = or_null(health.secure_boot);
  json["com0com_devices"] = health.com0com_devices;
  json["worst_problem"] = or_null(health.worst_problem);
  json["signature_blocked"] = health.signature_blocked;
  return json;
}

}  // namespace movri
