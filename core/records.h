#pragma once
// The wire records of the virtual port core. Each is written as a JSON object
// whose members appear in a fixed order; an absent optional value is null.

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

enum class ProviderKind { com0com, pty, rfc2217, device };

std::string_view provider_kind_text(ProviderKind kind);
// Exact and case-sensitive; failure: "unknown provider '<text>'".
Result<ProviderKind> parse_provider_kind(std::string_view text);

// A pair's id is its provider's prefix and its name: "pty-demo", "rfc2217-modem".
inline constexpr std::string_view pty_id_prefix = "pty-";
inline constexpr std::string_view remote_id_prefix = "rfc2217-";
inline constexpr std::string_view device_id_prefix = "device-";

// The id of the pair of that kind and name (for com0com the name is its number).
std::string pair_id(ProviderKind kind, std::string_view name);

struct PairRecord {
  std::string id;
  ProviderKind provider = ProviderKind::pty;
  std::string port_a;
  std::string port_b;
  bool active = true;
  std::uint64_t bytes_a_to_b = 0;
  std::uint64_t bytes_b_to_a = 0;
  std::optional<std::string> note;
  bool faults = false;  // seeded faults are on in a direction; "faults":true last, and only then
};

struct ProviderStatus {
  ProviderKind kind = ProviderKind::pty;
  bool available = false;
  std::optional<std::string> detail;
};

// Driver parameters of one com0com port, sorted by name.
using PortParams = std::map<std::string, std::string>;

// Which side of a com0com pair a parameter change applies to.
enum class ParamScope { a, b, both };

// Exact and case-sensitive: "a", "b", "both"; failure: "未知应用范围: <text>".
Result<ParamScope> parse_param_scope(std::string_view text);

struct DriverHealth {
  std::optional<bool> secure_boot;
  std::uint32_t com0com_devices = 0;
  std::optional<std::uint32_t> worst_problem;
  bool signature_blocked = false;
};

Json to_json(const PairRecord& record);
Json to_json(const ProviderStatus& status);
Json to_json(const PortParams& params);
Json to_json(const DriverHealth& health);

}  // namespace movri
