// Where a server listens, as written by the user.

#include "core/serving/listen_address.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

// Runs a table of written listen addresses through parse_listen_address() and compares one string
// per case: the parsed address written back as text, or the exact error. Accepted forms are a
// missing text, a bare port, localhost, IPv4 with a port and bracketed IPv6 with a port; the
// others must be refused, each with its own reason. Rewording an error message therefore breaks
// this test.
TEST(ListenAddress, TakesWhatIsWrittenAndLoopbackWhenNothingIs) {
  struct Case {
    std::optional<std::string> text;
    std::string bound;  // listen_address_text, or the error
  };
  const std::vector<Case> cases = {
      {std::nullopt, "127.0.0.1:0"},
      {"7000", "127.0.0.1:7000"},
      {"localhost:7000", "127.0.0.1:7000"},
      {"127.0.0.2:0", "127.0.0.2:0"},
      {"0.0.0.0:7000", "0.0.0.0:7000"},
      {"[::1]:7000", "[::1]:7000"},
      {"[::1]", "listen address [::1] refused: the port must follow the address, as [::1]:7000"},
      {"[::1:7000", "listen address [::1:7000 refused: the IPv6 address's bracket is not closed"},
      {"::1:7000", "listen address ::1:7000 refused: an IPv6 address is written in brackets, as [::1]:7000"},
      {"host.example:7000", "listen address host.example:7000 refused: the host must be an IP address or localhost"},
      {"127.0.0.1:70000", "listen address 127.0.0.1:70000 refused: the port must be a number from 0 to 65535"},
      {"127.0.0.1:", "listen address 127.0.0.1: refused: the port must be a number from 0 to 65535"},
      {"", "listen address  refused: the port must be a number from 0 to 65535"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_listen_address(c.text);
    // The input is printed on failure, because all cases share this one expectation.
    EXPECT_EQ(parsed ? listen_address_text(*parsed) : parsed.error(), c.bound) << c.text.value_or("(none)");
  }
}

}  // namespace
}  // namespace movri
