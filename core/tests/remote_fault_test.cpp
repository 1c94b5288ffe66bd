// Remote pairs against servers of the test's own on 127.0.0.1, a few lines
// each: one that floods telnet requests and never reads, one that accepts and
// closes at once, one that goes silent, one that reports its modem lines,
// one that records what it is sent.

#include "core/lines/break_delivery.h"
#include "core/faults/fault_plan.h"
#include "core/lines/lines_json.h"
#include "core/manager.h"
#include "core/remote/remote_pair.h"
#include "core/tests/manual_clock.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <future>
#include <malloc.h>
#include <sys/mount.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

// Runs serve on the connections a loopback listener accepts, one after the
// other, until the object goes.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(UniqueFd)> serve) : serve_(std::move(serve)) {
    thread_ = std::thread([this] {
      while (true) {
        UniqueFd connection = listener_.accept();
        if (!connection) return;
        accepted_.fetch_add(1);
        serve_(std::move(connection));
      }
    });
  }
  ~ScriptedServer() {
    ::shutdown(listener_.socket.get(), SHUT_RDWR);  // wakes the accept
    thread_.join();
  }

  std::uint16_t port() const { return listener_.port; }
  int accepted() const { return accepted_.load(); }

 private:
  SilentServer listener_;
  std::function<void(UniqueFd)> serve_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

std::uint16_t local_port(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return got == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : 0;
}

// The descriptor of this process's end of the connection that peer accepted.
int our_end(int peer) {
  std::uint16_t ours = local_port(peer, true), theirs = local_port(peer, false);
  for (int fd : open_fds())
    if (fd != peer && local_port(fd, false) == ours && local_port(fd, true) == theirs) return fd;
  return -1;
}

int int_option(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(fd, level, name, &value, &length);
  return value;
}

std::size_t heap_in_use() {
  auto info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Pauses between tries of half the product's, and a server that reads
// nothing is dropped after 1 s rather than 5 s (the text names the product's 5 s).
const RemoteTimes quick{.first_backoff = 500ms, .longest_stall = 1s};

struct RemotePairFaultTest : ::testing::Test {
  explicit RemotePairFaultTest(const RemoteTimes& times = quick) : times(times), manager(times) {}

  const RemoteTimes times;
  TempHome home;
  PairManager manager;

  Result<PairRecord, VspError> create(const std::string& remote) {
    return manager.create_pair({ProviderKind::rfc2217, std::string("faulty"), {}, remote});
  }
  RemoteState state() { return manager.remote_state().at(0); }
};

TEST_F(RemotePairFaultTest, ANegotiationFloodIsBoundedAndDropped) {
  std::atomic<bool> flooding{true};
  ScriptedServer server([&](UniqueFd connection) {
    int small = 4096;
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval pause{0, 100'000};  // a full connection lets the loop look at the flag
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &pause, sizeof pause);
    const char accept_com_port[] = {'\xff', '\xfd', 44};
    ::send(connection.get(), accept_com_port, sizeof accept_com_port, MSG_NOSIGNAL);
    std::string will_24;
    for (int i = 0; i < 1024; ++i) will_24 += "\xff\xfb\x18";
    while (flooding) {
      if (::send(connection.get(), will_24.data(), will_24.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) return;
    }
  });
  auto pair = create("rfc2217://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  std::size_t before = heap_in_use(), most = before;
  std::optional<RemoteState> seen;
  bool dropped = eventually(
      [&] {
        most = std::max(most, heap_in_use());
        return !(seen = state())->connected;
      },
      15s);
  flooding = false;
  EXPECT_TRUE(dropped);
  EXPECT_LT(most - before, 2u << 20);
  EXPECT_EQ(seen->detail, "服务器 5 秒没有读取发给它的数据");
}

// Bytes fill the way until its far end takes no more (nobody reads the link,
// or the server reads nothing), so a chunk waits inside the pair: the monitor
// has seen no more than the counter has counted as delivered.
TEST_F(RemotePairFaultTest, TheMonitorSeesAChunkOnlyOnceItWasDelivered) {
  // Writes 64 KiB blocks without waiting until the way is full.
  auto fill = [](int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string block(64 * 1024, 'x');
    return eventually([&] { return ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0 && errno == EAGAIN; }, 15s);
  };
  auto write_fill = [](int fd) {
    const std::string block(64 * 1024, 'y');
    return eventually([&] { return ::write(fd, block.data(), block.size()) < 0 && errno == EAGAIN; }, 15s);
  };
  for (TrafficDirection dir : {TrafficDirection::b_to_a, TrafficDirection::a_to_b}) {
    SCOPED_TRACE(std::string(traffic_direction_text(dir)));
    SilentServer server;
    auto pair = create("tcp://127.0.0.1:" + std::to_string(server.port));
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    UniqueFd peer = server.accept();
    ASSERT_TRUE(manager.monitor_start(pair->id, 4u << 20).ok());
    UniqueFd link;
    if (dir == TrafficDirection::b_to_a) {
      ASSERT_TRUE(fill(peer.get()));
    } else {
      int small = 4096;
      ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      link = open_port(pair->port_a);
      ::fcntl(link.get(), F_SETFL, ::fcntl(link.get(), F_GETFL) | O_NONBLOCK);
      ASSERT_TRUE(write_fill(link.get()));
    }
    // The monitor first: whatever it has seen was counted before.
    auto read = manager.monitor_read(pair->id, std::nullopt, 8u << 20);
    ASSERT_TRUE(read.ok()) << read.error();
    std::uint64_t recorded = 0;
    for (const auto& chunk : read->slice.chunks)
      if (chunk.dir == dir) recorded += chunk.data.size();
    PairRecord record = manager.list_pairs().at(0);
    std::uint64_t counted = dir == TrafficDirection::a_to_b ? record.bytes_a_to_b : record.bytes_b_to_a;
    EXPECT_GT(recorded, 0u);
    EXPECT_LE(recorded, counted);
    ASSERT_TRUE(manager.remove_pair(pair->id).ok());
  }
}

// Seeded faults sit on a remote pair's relay as on a PTY pair's, toward the
// server and from it: what they drop counts as dropped, what is delivered as
// carried, and the far end gets exactly what was carried.
TEST_F(RemotePairFaultTest, SeededFaultsDropOnEitherDirection) {
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  for (auto dir : {TrafficDirection::a_to_b, TrafficDirection::b_to_a}) {
    const std::string name = dir == TrafficDirection::a_to_b ? "a_to_b" : "b_to_a";
    SCOPED_TRACE(name);
    SilentServer server;
    auto pair = create("tcp://127.0.0.1:" + std::to_string(server.port));
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    UniqueFd peer = server.accept();
    UniqueFd link = open_port(pair->port_a);
    auto plan = fault_plan_from_json(Json::parse(R"({"seed":7,"drop":0.05})"));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(manager.set_faults(pair->id, dir, *plan).ok());
    int from = dir == TrafficDirection::a_to_b ? link.get() : peer.get();
    int to = dir == TrafficDirection::a_to_b ? peer.get() : link.get();
    auto carried = [&] {
      PairRecord record = manager.list_pairs().at(0);
      return dir == TrafficDirection::a_to_b ? record.bytes_a_to_b : record.bytes_b_to_a;
    };
    auto dropped = [&] { return manager.faults().at(0)[name]["counts"]["dropped"].get<std::uint64_t>(); };
    std::string got;
    for (std::size_t at = 0; at < sent.size(); at += 1000) {
      write_all(from, sent.substr(at, 1000));
      ASSERT_TRUE(eventually([&] { return carried() + dropped() >= at + 1000; }));
      got += read_for(to, carried() - got.size());
    }
    EXPECT_GT(dropped(), 0u);
    EXPECT_EQ(carried() + dropped(), sent.size());
    EXPECT_EQ(got.size(), carried());
    EXPECT_EQ(read_available(to, 20ms), "");
    EXPECT_TRUE(manager.list_pairs().at(0).faults);
    ASSERT_TRUE(manager.remove_pair(pair->id).ok());
  }
}

TEST_F(RemotePairFaultTest, ADeadPeerIsNoticedWithinHalfAMinute) {
  SilentServer server;
  auto pair = create("tcp://127.0.0.1:" + std::to_string(server.port));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  UniqueFd peer = server.accept();
  int fd = our_end(peer.get());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  int idle = int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), interval = int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL),
      probes = int_option(fd, IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_LE(idle + interval * probes, 30) << idle << " " << interval << " " << probes;
  // Unacknowledged data ends the connection as soon, even when probes cannot be sent.
  int user_timeout = int_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
  EXPECT_GT(user_timeout, 0);
  EXPECT_LE(user_timeout, 30000);
}

// The back-off tests run on a clock of their own with the product's pauses:
// the test moves it, so a pause passes at once and its length is exact.
struct RemotePairBackoffTest : RemotePairFaultTest {
  RemotePairBackoffTest() : RemotePairFaultTest(RemoteTimes{.clock = std::make_shared<ManualClock>()}) {}

  ManualClock& clock() { return static_cast<ManualClock&>(*times.clock); }

  // The first connection counts once it has settled, on the test's clock.
  Result<PairRecord, VspError> create_settled(const std::string& remote) {
    auto made = std::async(std::launch::async, [&] { return create(remote); });
    EXPECT_TRUE(eventually([&] { return clock().next_due() == clock().now() + times.settling; }));
    clock().advance(times.settling);
    return made.get();
  }

  // Lets the pause before the next try pass, not a moment sooner: the try
  // comes only once all of it has.
  void sit_out(std::chrono::milliseconds pause, const ScriptedServer& server) {
    int tries = server.accepted();
    clock().advance(pause - 1ms);
    EXPECT_EQ(state().retry_in_ms, 1u);
    EXPECT_EQ(server.accepted(), tries);
    clock().advance(1ms);
    EXPECT_TRUE(eventually([&] { return server.accepted() == tries + 1; }));
  }
};

TEST_F(RemotePairBackoffTest, AServerThatClosesAtOnceIsTriedLessAndLessOften) {
  std::atomic<bool> first{true}, let_go{false};
  ScriptedServer server([&](UniqueFd connection) {
    if (first.exchange(false)) {
      while (!let_go) std::this_thread::sleep_for(10ms);
      return;
    }
    // What ser2net says when its port is busy, and goes.
    ::send(connection.get(), "Port already in use\r\n", 21, MSG_NOSIGNAL);
  });
  auto pair = create_settled("tcp://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  UniqueFd link = open_port(pair->port_a);
  let_go = true;
  ASSERT_TRUE(eventually([&] { return !state().connected && state().retry_in_ms.has_value(); }));

  // One second, doubled after each try that closed at once, up to 30 s.
  for (std::uint64_t pause : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
    ASSERT_EQ(state().retry_in_ms, pause);
    sit_out(std::chrono::milliseconds(pause), server);
    ASSERT_TRUE(eventually([&] { return state().retry_in_ms.has_value(); }));
    EXPECT_EQ(state().detail, "服务器接受连接后立即关闭了它");
  }
  EXPECT_EQ(read_available(link.get(), 100ms), "");
}

TEST_F(RemotePairBackoffTest, ARetryTriesAtOnceAndStartsThePausesOver) {
  std::atomic<bool> first{true}, let_go{false};
  ScriptedServer server([&](UniqueFd) {
    if (first.exchange(false))
      while (!let_go) std::this_thread::sleep_for(10ms);
  });
  auto pair = create_settled("tcp://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  let_go = true;
  // Closed at once twice more (after one pause and two): the next is four.
  ASSERT_TRUE(eventually([&] { return state().retry_in_ms == 1000u; }));
  sit_out(1000ms, server);
  ASSERT_TRUE(eventually([&] { return state().retry_in_ms == 2000u; }));
  sit_out(2000ms, server);
  ASSERT_TRUE(eventually([&] { return state().retry_in_ms == 4000u; }));

  auto retried = manager.remote_retry(pair->id);
  ASSERT_TRUE(retried.ok());
  EXPECT_EQ(retried->id, pair->id);
  // Trying now, or (on loopback) already refused again, with the first pause.
  EXPECT_TRUE(!retried->retry_in_ms || *retried->retry_in_ms == 1000u) << *retried->retry_in_ms;
  EXPECT_TRUE(eventually([&] { return server.accepted() == 4; }, 1s));
  EXPECT_TRUE(eventually([&] { return state().retry_in_ms == 1000u; }, 1s));

  EXPECT_EQ(manager.remote_retry("rfc2217-none").error().text(), "端口对不存在: rfc2217-none");
  EXPECT_EQ(manager.remote_retry("pty-none").error().text(), "端口对不存在: pty-none");
}

TEST_F(RemotePairFaultTest, TheServersModemLinesAreShown) {
  std::atomic<bool> done{false};
  ScriptedServer server([&](UniqueFd connection) {
    // COM-PORT-OPTION accepted, then CTS and DCD on (with their change bits).
    const char said[] = {'\xff', '\xfd', 44, '\xff', '\xfa', 44, 107, '\x91', '\xff', '\xf0'};
    ::send(connection.get(), said, sizeof said, MSG_NOSIGNAL);
    while (!done) std::this_thread::sleep_for(10ms);
  });
  auto pair = create("rfc2217://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  EXPECT_TRUE(eventually([&] { return state().modem == 0x90; }));
  EXPECT_EQ(to_json(state())["modem"].dump(), R"({"cts":true,"dsr":false,"ri":false,"dcd":true})");
  done = true;
  EXPECT_TRUE(eventually([&] { return !state().connected; }));
  EXPECT_EQ(to_json(state())["modem"], nullptr);
}

// What a telnet stream from the client carries: the data, and the value of
// each COM-PORT-OPTION subnegotiation (the command and its bytes).
struct TelnetStream {
  std::string data;
  std::vector<std::string> com_port;
};

TelnetStream split_telnet(const std::string& stream) {
  TelnetStream out;
  for (std::size_t at = 0; at < stream.size(); ++at) {
    if (stream[at] != '\xff') {
      out.data.push_back(stream[at]);
      continue;
    }
    if (++at >= stream.size()) break;
    if (stream[at] == '\xff') {
      out.data.push_back('\xff');
    } else if (stream[at] == '\xfa') {
      std::size_t end = stream.find("\xff\xf0", at);
      if (end == std::string::npos) break;
      if (stream[at + 1] == 44) out.com_port.push_back(stream.substr(at + 2, end - at - 2));
      at = end + 1;
    } else {
      ++at;  // a verb and its option
    }
  }
  return out;
}

// Binary both ways and the COM-PORT-OPTION; records all it is sent, and
// sends what the test gives it.
struct RecordingServer {
  RecordingServer()
      : server([this](UniqueFd connection) {
          const char said[] = {'\xff', '\xfd', 0, '\xff', '\xfb', 0, '\xff', '\xfd', 44};
          ::send(connection.get(), said, sizeof said, MSG_NOSIGNAL);
          timeval pause{0, 20'000};
          ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &pause, sizeof pause);
          char buffer[4096];
          while (!done) {
            {
              std::lock_guard lock(mutex);
              ::send(connection.get(), to_send.data(), to_send.size(), MSG_NOSIGNAL);
              to_send.clear();
            }
            ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
            if (got == 0) return;
            std::lock_guard lock(mutex);
            if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
          }
        }) {}
  ~RecordingServer() { done = true; }

  TelnetStream seen() {
    std::lock_guard lock(mutex);
    return split_telnet(received);
  }
  void send(const std::string& bytes) {
    std::lock_guard lock(mutex);
    to_send += bytes;
  }

  std::mutex mutex;
  std::string received;
  std::string to_send;
  std::atomic<bool> done{false};
  ScriptedServer server;  // last: its thread stops before the members it uses go
};

// The terminal keeps no data bits or parity: the frame a supervised program
// (or a served client) set at the link is what side A shows, as on a PTY pair.
TEST_F(RemotePairFaultTest, TheFrameSetAtTheLinkShowsAtSideA) {
  RecordingServer server;
  auto pair = create("rfc2217://127.0.0.1:" + std::to_string(server.server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  struct Case {
    std::uint32_t cflag;
    std::uint8_t data_bits;
    Parity parity;
  };
  const Case cases[] = {{CS7 | PARENB | CREAD, 7, Parity::even},
                        {CS5 | PARENB | PARODD | CREAD, 5, Parity::odd},
                        {CS8 | CREAD, 8, Parity::none}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cflag);
    ASSERT_TRUE(manager.with_pair_lines(pair->id, [&](PairLineAccess& access) {
      access.lines->set_frame(LineSide::a, c.cflag);
    }).ok());
    auto states = manager.serial_states();
    ASSERT_EQ(states.size(), 1u);
    ASSERT_TRUE(states[0].a);
    EXPECT_EQ(states[0].a->data_bits, std::optional<std::uint8_t>(c.data_bits));
    EXPECT_EQ(states[0].a->parity, std::optional<Parity>(c.parity));
  }
}

TEST_F(RemotePairFaultTest, AFlushOnTheLinkPurgesTheServerAndLeavesLineEditingAsItWas) {
  RecordingServer server;
  auto pair = create("rfc2217://127.0.0.1:" + std::to_string(server.server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();

  struct Case {
    const char* mode;
    bool canonical;
    std::string read_at_link;  // what the program reads of "ab\x7f" "c\n" from the server
    std::string echoed;         // what its line discipline echoes back to the server
  };
  const Case cases[] = {
      {"canonical", true, "ac\n", "ab\b \bc\r\n"},
      {"raw", false, "ab\x7f" "c\n", ""},
  };
  std::size_t echoed_before = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.mode);
    UniqueFd link(::open(pair->port_a.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(link);
    ASSERT_TRUE(set_terminal_mode(link.get(), each.canonical));

    server.send("ab\x7f" "c\n");
    EXPECT_EQ(read_for(link.get(), each.read_at_link.size(), 2s), each.read_at_link);
    EXPECT_EQ(read_available(link.get(), 100ms), "") << "a canonical reader gets whole lines only";
    EXPECT_TRUE(eventually([&] { return server.seen().data.size() == echoed_before + each.echoed.size(); }));
    EXPECT_EQ(server.seen().data.substr(echoed_before), each.echoed);
    echoed_before += each.echoed.size();

    // PURGE-DATA (12): 1 the server's data from its port, 2 its data for the port, 3 both.
    const std::pair<int, char> flushes[] = {{TCIFLUSH, '\x01'}, {TCOFLUSH, '\x02'}, {TCIOFLUSH, '\x03'}};
    for (auto [queue, purge] : flushes) {
      std::size_t before = server.seen().com_port.size();
      ASSERT_EQ(::tcflush(link.get(), queue), 0);
      EXPECT_TRUE(eventually([&] {
        auto commands = server.seen().com_port;
        return std::find(commands.begin() + before, commands.end(), std::string({'\x0c', purge})) != commands.end();
      })) << "after tcflush " << queue;
    }
  }
  write_all(open_port(pair->port_a).get(), "data\xff");
  EXPECT_TRUE(eventually([&] { return server.seen().data.ends_with("data\xff"); }));
}

// Inside a mount namespace of the test's own, where its /etc/hosts and
// resolv.conf lie over the system's: the name server is a UDP socket on
// loopback that never answers. The namespace does not separate the network,
// so each run takes a loopback address of its own (a name server has port 53,
// and two runs of the suite may be under way on one machine).
struct PrivateResolver {
  PrivateResolver(const std::filesystem::path& folder, const std::string& name_server_address)
      : hosts(folder / "hosts") {
    list_host(true);
    auto resolv = folder / "resolv.conf";
    std::ofstream(resolv) << "nameserver " << name_server_address << "\noptions timeout:30 attempts:1\n";
    if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      throw std::runtime_error("cannot mount over /etc/hosts and /etc/resolv.conf");
    name_server.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = inet_addr(name_server_address.c_str());
    if (::bind(name_server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot listen on " + name_server_address + ":53");
  }
  // Rewritten in place, so the file mounted over /etc/hosts changes.
  void list_host(bool listed) {
    std::ofstream(hosts) << "127.0.0.1 localhost\n" << (listed ? "127.0.0.1 movri-remote-host\n" : "");
  }
  std::filesystem::path hosts;
  UniqueFd name_server;
};

TEST(RemotePairLookupTest, ASilentNameServerHoldsUpNoOtherPair) {
  const char* test = "RemotePairLookupTest.ASilentNameServerHoldsUpNoOtherPair";
  const char* name_server_address = std::getenv("MOVRI_TEST_PRIVATE_RESOLVER");
  if (name_server_address == nullptr) {
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here (unshare -m)";
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    unsigned pid = static_cast<unsigned>(::getpid());
    std::string address = "127.77." + std::to_string(pid / 250 % 250 + 1) + "." + std::to_string(pid % 250 + 1);
    std::string command = "MOVRI_TEST_PRIVATE_RESOLVER=" + address + " unshare -m '" + self + "' --gtest_filter=" + test;
    EXPECT_EQ(std::system(command.c_str()), 0) << "the run inside the namespace failed (its output is above)";
    return;
  }
  TempHome home;
  PrivateResolver resolver(home.path(), name_server_address);
  SilentServer named_server, numbered_server;
  BridgePool one_thread(1);
  auto listener = std::make_shared<ChangeListener>();
  // The product's times on a clock the test moves: the lookup's 5 s pass at
  // once. The name server would hold a lookup for 30 s, on the lookup's own thread.
  auto clock = std::make_shared<ManualClock>();
  const RemoteTimes times{.clock = clock};
  // A creation waits for its first connection to settle, on the test's clock.
  auto create_settled = [&](const std::string& name, const std::string& address) {
    auto made = std::async(std::launch::async, [&] {
      return create_remote_pair(one_thread, name, claim_test_link(name), address, listener, true, times);
    });
    EXPECT_TRUE(eventually([&] { return clock->next_due() == clock->now() + times.settling; }));
    clock->advance(times.settling);
    return made.get();
  };
  auto named = create_settled("named", "tcp://movri-remote-host:" + std::to_string(named_server.port));
  auto numbered = create_settled("numbered", "tcp://127.0.0.1:" + std::to_string(numbered_server.port));
  ASSERT_TRUE(named.ok() && numbered.ok());

  // The name goes from the hosts file: its next lookup waits on the silent server.
  resolver.list_host(false);
  named_server.accept().reset();
  ASSERT_TRUE(eventually([&] { return !(*named)->state().connected && (*named)->state().retry_in_ms; }));
  clock->advance(times.first_backoff);
  ASSERT_TRUE(eventually([&] { return !(*named)->state().retry_in_ms; }));  // trying, held by the name server
  // Meanwhile the other pair on the same thread loses its server and finds it again.
  numbered_server.accept().reset();
  ASSERT_TRUE(eventually([&] { return !(*numbered)->state().connected && (*numbered)->state().retry_in_ms; }));
  clock->advance(times.first_backoff);
  EXPECT_TRUE(eventually([&] { return clock->next_due() == clock->now() + times.settling; }));
  clock->advance(times.settling);
  EXPECT_TRUE(eventually([&] { return (*numbered)->state().connected; }));
  std::string silent = "5 秒内没有查到 movri-remote-host 的地址(名称服务器没有应答)";
  EXPECT_NE((*named)->state().detail, silent);  // its try is still under way
  // The named pair's try gives up once its 5 s have passed, not before.
  clock->advance(times.attempt_limit - times.first_backoff - times.settling - 1ms);
  EXPECT_NE((*named)->state().detail, silent);
  clock->advance(1ms);
  EXPECT_TRUE(eventually([&] { return (*named)->state().detail == silent; }));

  named->reset();
  numbered->reset();
  auto unknown = std::async(std::launch::async, [&] {
    return create_remote_pair(one_thread, "unknown", claim_test_link("unknown"), "tcp://movri-nowhere:7000",
                              listener, true, times);
  });
  EXPECT_TRUE(eventually([&] { return clock->next_due() == clock->now() + times.attempt_limit; }));
  clock->advance(times.attempt_limit);
  auto failed = unknown.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "IO 错误: 无法连接 tcp://movri-nowhere:7000: 5 秒内没有查到 movri-nowhere 的地址(名称服务器没有应答)");
}

TEST_F(RemotePairFaultTest, TheLinksLinesGoToTheServerAndItsModemStateComesBack) {
  RecordingServer server;
  auto pair = create("rfc2217://127.0.0.1:" + std::to_string(server.server.port()));
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  auto with_lines = [&](const std::function<void(PairLineAccess&)>& use) {
    ASSERT_TRUE(manager.with_pair_lines(pair->id, use).ok());
  };
  auto outputs = [](int bits) {
    return [bits](PairLineAccess& access) {
      access.lines->change([bits](ModemLines lines) { return with_outputs(lines, LineSide::a, bits); });
    };
  };
  auto control = [](int value) { return std::string{telnet::set_control, static_cast<char>(value)}; };
  struct Step {
    std::string label;
    std::function<void(PairLineAccess&)> action;  // what the user (or a program) does at A
    std::vector<std::string> commands;           // the COM-PORT-OPTION commands the server sees for it
  };
  const std::vector<Step> steps = {
      {"DTR raised: both lines, DTR first", outputs(TIOCM_DTR), {control(8), control(12)}},
      {"RTS raised", outputs(TIOCM_DTR | TIOCM_RTS), {control(11)}},
      {"DTR dropped", outputs(TIOCM_RTS), {control(9)}},
      {"a break", [](PairLineAccess& access) { deliver_break(access, LineSide::a); }, {control(5), control(6)}},
      {"a 7E1 frame", [](PairLineAccess& access) { access.lines->set_frame(LineSide::a, CS7 | PARENB | CREAD); },
       {std::string{telnet::set_datasize, 7}, std::string{telnet::set_parity, 3}}},
  };
  std::size_t seen = 0;
  for (const auto& step : steps) {
    with_lines(step.action);
    std::vector<std::string> commands;
    EXPECT_TRUE(eventually([&] {
      auto all = server.seen().com_port;
      // The settings the frame brings along (rate, stop bits, flow control 1 to 3) are another test's.
      commands.clear();
      for (std::size_t i = seen; i < all.size(); ++i) {
        bool flow = all[i].size() == 2 && all[i][0] == telnet::set_control && all[i][1] <= 3;
        if (!flow && (all[i][0] == telnet::set_control || all[i][0] == telnet::set_datasize ||
                      all[i][0] == telnet::set_parity))
          commands.push_back(all[i]);
      }
      return commands.size() >= step.commands.size();
    })) << step.label;
    EXPECT_EQ(commands, step.commands) << step.label;
    seen = server.seen().com_port.size();
  }

  // What the server reports is what the link's program reads, with its counts.
  auto notify = [](int modem) {
    return std::string{'\xff', '\xfa', 44, 107, static_cast<char>(modem), '\xff', '\xf0'};
  };
  auto side_a = [&] {
    Json a;
    with_lines([&](PairLineAccess& access) { a = lines_to_json(pair->id, access.lines->modem())["a"]; });
    return a;
  };
  struct Report {
    std::string label;
    int modem;
    bool cts, dsr, dcd, ri;
  };
  const std::vector<Report> reports = {
      {"CTS, DSR and DCD", 0xb3 /* with their change bits */, true, true, true, false},
      {"CTS dropped, ringing", 0x61, false, true, true, true},
      {"all down", 0x00, false, false, false, false},
  };
  for (const auto& report : reports) {
    server.send(notify(report.modem));
    EXPECT_TRUE(eventually([&] {
      Json a = side_a();
      return a["cts"] == report.cts && a["dsr"] == report.dsr && a["dcd"] == report.dcd && a["ri"] == report.ri;
    })) << report.label << ": " << side_a().dump();
  }
  EXPECT_EQ(side_a()["counts"].dump(), R"({"cts":2,"dsr":2,"rng":2,"dcd":2,"brk":0})");
  // B stands for the server's port: the user cannot set what it reports.
  with_lines([&](PairLineAccess& access) { EXPECT_TRUE(access.lines->modem()[LineSide::b].driven); });

  // A report before the connection went is not kept after it.
  server.send(notify(0x30));
  ASSERT_TRUE(eventually([&] { return side_a()["cts"] == true; }));
  server.done = true;
  EXPECT_TRUE(eventually([&] { return !state().connected; }));
  EXPECT_EQ(side_a()["cts"], false);
  EXPECT_EQ(side_a()["dsr"], false);
}

}  // namespace
}  // namespace movri
