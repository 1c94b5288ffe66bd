#pragma once
// Asks the release server whether a newer release exists.

#include "update/lib/http_client.h"
#include "update/lib/manifest.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace movri::update {

struct CheckRequest {
  std::optional<std::string> base;  // the built-in release server when absent
  std::string product;
  std::string channel;
  std::string current;  // the running version
};

struct Latest {};
struct NoRelease {};
struct Available {
  Manifest manifest;
};
struct Invalid {
  std::string reason;
};
using CheckOutcome = std::variant<Latest, NoRelease, Available, Invalid>;

using namespace std::chrono_literals;
inline constexpr HttpSettings check_http_settings{8s, 15s};

// Never fails: whatever goes wrong becomes Invalid with a reason for the user.
CheckOutcome check_for_update(const CheckRequest& request, const HttpSettings& settings = check_http_settings);

// {"state": ...} first, then "manifest" or "reason" where the outcome has one.
nlohmann::ordered_json outcome_to_json(const CheckOutcome& outcome);

}  // namespace movri::update
