/*
 * Checks how the plain fields of a creation dto become a pair request or one exact error text. A
 * table sends each dto through to_create_pair_request and compares the error first, then, for
 * accepted rows, the two ports that come out. A second test follows the name through the same
 * call. The tests only compare values: they make no pair and open no device.
 */
#include "core/create_request.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using Port = std::optional<std::string>;

// Rows fill the dto by position: provider, name, port_a, port_b, then address, so only a row with
// five values sets an address.
struct Case {
  std::string label;
  CreatePairDto dto;
  std::string error;  // empty when accepted
  // The ports the request must hold, not those given. Blank text becomes absent, other text keeps
  // its spaces (" COM1 " stays as it is), and a device's address comes out as port_b.
  Port port_a;
  Port port_b;
};

// The order shows where a dto has two faults: provider "x" with only port_a filled must report the
// provider, not the missing port.
TEST(CreatePairRequest, ValidatesInOrder) {
  const std::vector<Case> cases = {
      {"all absent", {"pty", {}, {}, {}}, "", {}, {}},
      {"capital provider", {"PTY", {}, {}, {}}, "unknown provider 'PTY'", {}, {}},
      {"provider checked first", {"x", {}, "COM1", {}}, "unknown provider 'x'", {}, {}},
      {"blank a, absent b", {"pty", {}, "   ", {}}, "", {}, {}},
      {"unicode blanks", {"pty", {}, "\u3000\t\u00a0", ""}, "", {}, {}},
      {"only a", {"com0com", {}, "COM1", {}}, "两个串口号要么都填,要么都留空", {}, {}},
      {"only b", {"com0com", {}, "", "COM2"}, "两个串口号要么都填,要么都留空", {}, {}},
      {"both kept untrimmed", {"com0com", {}, " COM1 ", "COM2"}, "", " COM1 ", "COM2"},
      {"remote address", {"rfc2217", {}, {}, "tcp://[::1]:7000"}, "", {}, "tcp://[::1]:7000"},
      {"remote with blank a", {"rfc2217", {}, " ", "rfc2217://h:1"}, "", {}, "rfc2217://h:1"},
      {"remote without address", {"rfc2217", {}, {}, {}}, "远程端口对须在 port_b 填写远程地址", {}, {}},
      {"remote with blank address", {"rfc2217", {}, {}, "  "}, "远程端口对须在 port_b 填写远程地址", {}, {}},
      {"remote with a local port", {"rfc2217", {}, "COM1", "tcp://h:1"}, "远程端口对的本地端由程序创建,port_a 须留空",
       {}, {}},
      {"remote address checked", {"rfc2217", {}, {}, "tcp://h"}, "远程地址缺少端口号: tcp://h", {}, {}},
      {"device address", {"device", {}, {}, {}, "/dev/ttyUSB0"}, "", {}, "/dev/ttyUSB0"},
      {"device path as port_b", {"device", {}, {}, "/dev/ttyUSB0"}, "", {}, "/dev/ttyUSB0"},
      {"device named twice alike", {"device", {}, {}, "/dev/ttyUSB0", "/dev/ttyUSB0"}, "", {}, "/dev/ttyUSB0"},
      {"device named twice apart", {"device", {}, {}, "/dev/ttyUSB0", "/dev/ttyUSB1"},
       "a device pair has one device: address and port_b name different ones", {}, {}},
      {"device without address", {"device", {}, {}, {}, " "},
       "a device pair needs the path of its device in address, such as /dev/ttyUSB0", {}, {}},
      {"device relative path", {"device", {}, {}, {}, "ttyUSB0"},
       "a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name in /dev/serial/by-id: "
       "ttyUSB0",
       {}, {}},
      {"device with a local port", {"device", {}, "COM1", {}, "/dev/ttyUSB0"},
       "a device pair's link is made by the program: leave port_a empty", {}, {}},
      {"address of another kind", {"rfc2217", {}, {}, "tcp://h:1", "/dev/ttyUSB0"},
       "address names a device pair's device: use port_b for the other kinds", {}, {}},
  };
  for (const auto& c : cases) {
    auto request = to_create_pair_request(c.dto);
    // Compared for accepted rows too, so a row wrongly accepted or wrongly refused fails here
    // under its label.
    EXPECT_EQ(request.ok() ? "" : request.error(), c.error) << c.label;
    // A refused request holds no value to read the ports from.
    if (!request) continue;
    EXPECT_EQ(request->port_a, c.port_a) << c.label;
    EXPECT_EQ(request->port_b, c.port_b) << c.label;
  }
}

// The name is not judged at this step: "" and "a/b" pass here and are refused later, when the
// manager creates the pair.
TEST(CreatePairRequest, NamePassesUnchanged) {
  for (const Port& name : {Port{}, Port{""}, Port{"  "}, Port{"a/b"}}) {
    auto request = to_create_pair_request({"pty", name, {}, {}});
    ASSERT_TRUE(request.ok());
    // Compared as optionals, so an absent name and an empty one stay different.
    EXPECT_EQ(request->name, name);
    EXPECT_EQ(request->provider, ProviderKind::pty);
  }
}

}  // namespace
}  // namespace movri
