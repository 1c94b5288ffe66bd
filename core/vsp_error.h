#pragma once
// The core's error type: one kind and one value. Its display text (a fixed
// prefix per kind, then the value) is what reaches the user unchanged.

#include <string>
#include <system_error>

namespace movri {

struct VspError {
  enum class Kind { Io, NeedAdmin, PairNotFound, ProviderUnavailable, Parse, Command };

  Kind kind;
  std::string value;

  std::string text() const;
};

// An operating-system error: its description and number, "Permission denied (os error 13)".
VspError io_error(int errno_value);
VspError io_error(const std::error_code& error);

VspError pair_not_found(std::string id);
VspError provider_unavailable(std::string detail);
VspError parse_error(std::string detail);

}  // namespace movri
