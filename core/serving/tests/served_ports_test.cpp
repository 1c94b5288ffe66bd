// A PTY pair's side served on loopback, against real clients: pyserial's
// RFC 2217 client, our own remote pairs, and plain sockets.

#include "core/lines/break_delivery.h"
#include "core/manager.h"
#include "core/serving/served_ports.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

const RemoteTimes quick{.first_backoff = 300ms, .last_backoff = 600ms, .settling = 100ms, .settings_look = 200ms};

struct ServedPortsTest : ::testing::Test {
  TempHome home;
  PairManager manager{quick};
  std::optional<ServedPorts> served;
  PairRecord pair = *manager.create_pair({ProviderKind::pty, std::string("near"), {}, {}});

  void SetUp() override { served.emplace(limits()); }
  virtual ServeLimits limits() { return {}; }

  ServedRecord serve(ServeMode mode, LineSide side = LineSide::a) {
    std::string id = pair.id;
    auto record = served->serve({id, side, side == LineSide::a ? pair.port_a : pair.port_b, std::nullopt, mode,
                                 [this, id](const std::function<void(PairLineAccess&)>& use) {
                                   return manager.with_pair_lines(id, use).ok();
                                 }});
    if (!record) throw std::runtime_error(record.error());
    return *record;
  }

  std::uint16_t port_of(const ServedRecord& record) {
    return static_cast<std::uint16_t>(std::stoi(record.address.substr(record.address.rfind(':') + 1)));
  }

  ServerCounts counts() {
    auto records = served->served();
    if (records.empty()) return {};
    return {records[0].clients, records[0].refused, records[0].dropped};
  }

  std::optional<LineSettings> side_a_settings() {
    for (auto& state : manager.serial_states())
      if (state.id == pair.id) return state.a;
    return std::nullopt;
  }
};

UniqueFd connect_to(std::uint16_t port, int receive_buffer = 0) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (receive_buffer > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

int pyserial(const std::string& arguments) {
  std::string command = std::string("/usr/bin/python3 ") + MOVRI_PYSERIAL_THROUGH_SERVER + " " + arguments;
  return std::system(command.c_str());
}

std::string url(const ServedRecord& record) { return "rfc2217://" + record.address; }

// The same bytes on every call with the same seed: every value, 0xff among them.
struct ByteStream {
  explicit ByteStream(std::uint32_t seed) : state(seed) {}
  void fill(char* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 1664525u + 1013904223u;
      out[i] = static_cast<char>(state >> 24);
    }
  }
  std::uint32_t state;
};

void write_stream(int fd, std::uint32_t seed, std::size_t size) {
  ByteStream stream(seed);
  std::vector<char> chunk(64 << 10);
  for (std::size_t sent = 0; sent < size; sent += chunk.size()) {
    std::size_t now = std::min(chunk.size(), size - sent);
    stream.fill(chunk.data(), now);
    write_all(fd, std::string_view(chunk.data(), now));
  }
}

// How many bytes arrived as the stream has them before the first that differs, or the end.
std::size_t read_stream(int fd, std::uint32_t seed, std::size_t size) {
  ByteStream stream(seed);
  std::vector<char> expected(64 << 10);
  std::size_t matched = 0;
  while (matched < size) {
    std::string got = read_for(fd, std::min(expected.size(), size - matched), 30s);
    if (got.empty()) return matched;
    stream.fill(expected.data(), got.size());
    if (std::memcmp(got.data(), expected.data(), got.size()) != 0) return matched;
    matched += got.size();
  }
  return matched;
}

// pyserial's client takes what it reads one byte at a time through a queue
// (well under 1 MB/s), so the way toward it carries less; the native client
// below carries 50 MB each way.
TEST_F(ServedPortsTest, PyserialSettingsReachTheSideAndBytesCrossBothWaysExactly) {
  auto record = serve(ServeMode::rfc2217);
  EXPECT_EQ(record.address.rfind("127.0.0.1:", 0), 0u) << record.address;
  ASSERT_EQ(pyserial("settings " + url(record) + " 57600 7 E"), 0);
  auto settings = side_a_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->baud_out, 57600u);
  EXPECT_EQ(settings->data_bits, std::optional<std::uint8_t>(7));
  EXPECT_EQ(settings->parity, std::optional<Parity>(Parity::even));

  ASSERT_EQ(pyserial("stream " + url(record) + " " + pair.port_b + " " + std::to_string(50'000'000) + " " + std::to_string(2'000'000)), 0);
}

TEST_F(ServedPortsTest, OurRemotePairReachesTheServedSideWithFiftyMegabytesSettingsAndLines) {
  auto record = serve(ServeMode::rfc2217);
  auto far = manager.create_pair({ProviderKind::rfc2217, std::string("far"), {}, url(record)});
  ASSERT_TRUE(far) << far.error().text();
  auto far_link = open_port(far->port_a);
  auto near_b = open_port(pair.port_b);

  std::string every_byte;
  for (int value = 0; value < 256; ++value) every_byte.push_back(static_cast<char>(value));
  write_all(far_link.get(), every_byte);
  EXPECT_EQ(read_for(near_b.get(), every_byte.size()), every_byte);
  write_all(near_b.get(), every_byte);
  EXPECT_EQ(read_for(far_link.get(), every_byte.size()), every_byte);

  constexpr std::size_t size = 50'000'000;
  std::size_t at_near = 0, at_far = 0;
  std::thread near_reader([&] { at_near = read_stream(near_b.get(), 1, size); });
  std::thread far_reader([&] { at_far = read_stream(far_link.get(), 2, size); });
  std::thread near_writer([&] { write_stream(near_b.get(), 2, size); });
  write_stream(far_link.get(), 1, size);
  near_writer.join();
  near_reader.join();
  far_reader.join();
  EXPECT_EQ(at_near, size);
  EXPECT_EQ(at_far, size);

  // The rate set at the far link is the served side's.
  termios attributes{};
  ::tcgetattr(far_link.get(), &attributes);
  ::cfsetspeed(&attributes, B19200);
  ::tcsetattr(far_link.get(), TCSANOW, &attributes);
  write_all(far_link.get(), "x");
  EXPECT_EQ(read_for(near_b.get(), 1), "x");
  EXPECT_TRUE(eventually([&] { return side_a_settings() && side_a_settings()->baud_out == 19200; }));

  // DTR set at the far pair's A is the served side's DTR: B reads it as DSR.
  ASSERT_TRUE(manager.with_pair_lines(far->id, [](PairLineAccess& access) {
    access.lines->change([](ModemLines lines) { return with_outputs(lines, LineSide::a, TIOCM_DTR); });
  }));
  auto near_bits = [&](LineSide side) {
    int bits = 0;
    manager.with_pair_lines(pair.id, [&](PairLineAccess& access) { bits = modem_bits(access.lines->modem(), side); });
    return bits;
  };
  EXPECT_TRUE(eventually([&] { return (near_bits(LineSide::b) & TIOCM_DSR) != 0; }));
  // RTS set at the near pair's B is the served side's CTS, which the far link's program reads.
  ASSERT_TRUE(manager.with_pair_lines(pair.id, [](PairLineAccess& access) {
    access.lines->change([](ModemLines lines) { return with_outputs(lines, LineSide::b, TIOCM_RTS); });
  }));
  auto far_bits = [&] {
    int bits = 0;
    manager.with_pair_lines(far->id, [&](PairLineAccess& access) { bits = modem_bits(access.lines->modem(), LineSide::a); });
    return bits;
  };
  EXPECT_TRUE(eventually([&] { return (far_bits() & TIOCM_CTS) != 0; }));

  // A break from the far pair's A is a break from the served side: B's program reads one NUL.
  ASSERT_TRUE(manager.with_pair_lines(far->id, [](PairLineAccess& access) { deliver_break(access, LineSide::a); }));
  EXPECT_EQ(read_for(near_b.get(), 1), std::string(1, '\0'));
  std::uint32_t breaks = 0;
  manager.with_pair_lines(pair.id, [&](PairLineAccess& access) { breaks = access.lines->modem()[LineSide::b].counts.brk; });
  EXPECT_EQ(breaks, 1u);
}

// A remote pair's link (in front of our own served side here) served again:
// pyserial's client settings reach the remote pair's side as its program's
// would, and through it the first server's side, and bytes cross both ways exactly through both servers.
TEST_F(ServedPortsTest, ARemotePairsLinkIsServedAgainToTheNetwork) {
  auto first = serve(ServeMode::rfc2217);
  auto far = manager.create_pair({ProviderKind::rfc2217, std::string("far"), {}, url(first)});
  ASSERT_TRUE(far) << far.error().text();
  std::string id = far->id;
  auto again = served->serve({id, LineSide::a, far->port_a, std::nullopt, ServeMode::rfc2217,
                              [this, id](const std::function<void(PairLineAccess&)>& use) {
                                return manager.with_pair_lines(id, use).ok();
                              }});
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(pyserial("settings " + url(*again) + " 57600 7 E"), 0);
  // Through the remote pair to the first server's side.
  std::optional<LineSettings> near_a;
  EXPECT_TRUE(eventually([&] {
    near_a = side_a_settings();
    return near_a && near_a->baud_out == 57600u && near_a->data_bits == std::optional<std::uint8_t>(7) &&
           near_a->parity == std::optional<Parity>(Parity::even);
  }));
  ASSERT_EQ(pyserial("stream " + url(*again) + " " + pair.port_b + " 200000 200000"), 0);
}

TEST_F(ServedPortsTest, TheClientPastTheMostIsToldSoAndClosed) {
  auto record = serve(ServeMode::rfc2217);
  std::vector<UniqueFd> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(connect_to(port_of(record)));
  ASSERT_TRUE(eventually([&] { return counts().clients == 8; }));
  auto ninth = connect_to(port_of(record));
  ASSERT_TRUE(ninth);
  write_all(ninth.get(), "hello");  // written before the refusal: still an orderly end
  std::string line = read_for(ninth.get(), 200);
  EXPECT_EQ(line, "this server already serves 8 clients, the most it takes; try again when one has left\r\n");
  char byte;
  EXPECT_EQ(::read(ninth.get(), &byte, 1), 0);
  EXPECT_EQ(counts().refused, 1u);
  EXPECT_EQ(counts().clients, 8u);
}

constexpr uid_t nobody = 65534;

// What a client of the user nobody reads from the server at port, to its
// end: a child that gives up root connects, sends a little and reads.
std::string read_as_nobody(std::uint16_t port) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
      ::_exit(2);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only a guard for a server that never answers: the test does not wait for it otherwise.
    timeval guard{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    (void)!::write(fd, "hello", 5);
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) (void)!::write(write_end.get(), buffer, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  write_end.reset();
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child could not connect as nobody");
  return text;
}

std::string this_user() {
  passwd* entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : std::to_string(::geteuid());
}

// A loopback server is no door for the machine's other users: RFC 2217 and
// raw TCP carry no login, so the owner of the client's socket decides.
TEST_F(ServedPortsTest, ALoopbackClientOfAnotherUserIsToldSoAndClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user (nobody) needs root to switch to it";
  for (ServeMode mode : {ServeMode::rfc2217, ServeMode::raw}) {
    SCOPED_TRACE(mode == ServeMode::raw ? "raw" : "rfc2217");
    auto record = serve(mode);
    EXPECT_EQ(read_as_nobody(port_of(record)), "this port is served to " + this_user() + "'s programs only\r\n");
    EXPECT_EQ(counts().refused, 1u);
    EXPECT_EQ(counts().clients, 0u);

    // This user's client is served as before.
    auto own = connect_to(port_of(record));
    ASSERT_TRUE(own);
    EXPECT_TRUE(eventually([&] { return counts().clients == 1; }));
    ASSERT_TRUE(served->unserve(pair.id, LineSide::a));
  }
}

struct SlowClientTest : ServedPortsTest {
  ServeLimits limits() override { return {.client_backlog = 256 << 10, .patience = 100ms}; }
};

TEST_F(SlowClientTest, AClientThatNeverReadsIsDroppedAndHoldsUpNobody) {
  auto record = serve(ServeMode::raw);
  auto idle = connect_to(port_of(record), 4096);
  auto first = connect_to(port_of(record));
  auto second = connect_to(port_of(record));
  ASSERT_TRUE(eventually([&] { return counts().clients == 3; }));
  auto near_b = open_port(pair.port_b);

  std::string stream(16 << 20, '\0');
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>((i * 131) ^ (i >> 12));
  std::string got_first, got_second;
  std::thread reader([&] {
    got_first = read_for(first.get(), stream.size(), 60s);
  });
  std::thread other([&] { got_second = read_for(second.get(), stream.size(), 60s); });
  write_all(near_b.get(), stream);
  reader.join();
  other.join();
  EXPECT_TRUE(got_first == stream) << got_first.size();
  EXPECT_TRUE(got_second == stream) << got_second.size();
  EXPECT_EQ(counts().dropped, 1u);
  EXPECT_EQ(counts().clients, 2u);
}

TEST_F(ServedPortsTest, ServersGoWithTheirPairOrWhenStopped) {
  auto record = serve(ServeMode::raw);
  auto port = port_of(record);
  auto client = connect_to(port);
  ASSERT_TRUE(client);
  ASSERT_TRUE(eventually([&] { return counts().clients == 1; }));
  ASSERT_TRUE(served->unserve(pair.id, LineSide::a));
  EXPECT_TRUE(served->served().empty());
  EXPECT_FALSE(connect_to(port));
  char byte;
  EXPECT_EQ(::read(client.get(), &byte, 1), 0);
  EXPECT_EQ(served->unserve(pair.id, LineSide::a).error(), "side a of pty-near is not served");

  serve(ServeMode::rfc2217, LineSide::b);
  EXPECT_EQ(served->served().size(), 1u);
  ASSERT_TRUE(manager.remove_pair(pair.id));
  EXPECT_TRUE(eventually([&] { return served->served().empty(); }));
}

}  // namespace
}  // namespace movri
