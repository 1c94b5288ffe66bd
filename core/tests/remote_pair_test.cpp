// Remote pairs against real servers on loopback serving a pseudo-terminal the
// test owns: ser2net with telnet and RFC 2217 or raw TCP, and pyserial's
// RFC 2217 port manager.

#include "core/manager.h"
#include "core/pty/claimed_name.h"
#include "core/pty/line_settings.h"
#include "core/pty/link_folder.h"
#include "core/lines/break_delivery.h"
#include "core/remote/remote_pair.h"
#include "core/tests/manual_clock.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// One row of the table the tests loop over. The name also serves as the server's folder under the
// home and as the link's file name, so it must be valid as a pair name and differ between rows.
struct Server {
  std::string name;  // also the pair's
  ServerKind kind;
  // Whether the server speaks RFC 2217 over telnet. Without it the connection carries only data,
  // and line settings have no way to the device.
  bool telnet;
};

const std::vector<Server> servers = {{"ser2net-rfc2217", ServerKind::ser2net_rfc2217, true},
                                     {"ser2net-tcp", ServerKind::ser2net_tcp, false},
                                     {"pyserial-rfc2217", ServerKind::pyserial_rfc2217, true}};

std::string address(const std::string& scheme, std::uint16_t port) {
  return scheme + "://127.0.0.1:" + std::to_string(port);
}

// A folder made under the home, for one server's configuration and lock files.
fs::path made_folder(const fs::path& folder) {
  // Creates just the last level, so the parent must exist; a folder already there is no error.
  fs::create_directory(folder);
  return folder;
}

// A device the test owns, served by one kind of server from a folder of its own.
struct ServedDevice {
  ServedDevice(const Server& kind, const fs::path& home)
      : server(kind.kind, made_folder(home / kind.name), device.path) {}

  // Being declared first, it also outlives the server. Tests unpack the struct with auto& [device,
  // server], which goes by declaration order, so swapping the members would swap those names too.
  DevicePty device;  // first: the server opens it
  SerialServer server;
};

// Pauses between tries, the settling of a connection and the look at the
// line settings short enough that they are not sat out.
const RemoteTimes quick{.first_backoff = 300ms, .last_backoff = 600ms, .settling = 100ms, .settings_look = 200ms};

Result<PairRecord, VspError> create_on(PairManager& manager, const std::string& remote,
                                       std::optional<std::string> name = {}) {
  return manager.create_pair({ProviderKind::rfc2217, std::move(name), {}, remote});
}

struct RemotePairTest : ::testing::Test {
  TempHome home;
  PairManager manager{quick};

  Result<PairRecord, VspError> create(const std::string& remote, std::optional<std::string> name = {}) {
    return create_on(manager, remote, std::move(name));
  }

  // The pair's entry in the manager's current list, or nullopt when it has none. Tests dereference
  // the result directly, so they ask only for pairs they have created and not yet removed.
  std::optional<RemoteState> state(const std::string& id) {
    for (auto& state : manager.remote_state())
      if (state.id == id) return state;
    return std::nullopt;
  }

  std::optional<PairRecord> record(const std::string& id) {
    for (auto& record : manager.list_pairs())
      if (record.id == id) return record;
    return std::nullopt;
  }

  // Read through the master, which on Linux reports the settings of the slave side, the one the
  // server opened. The device need not be opened a second time for this.
  LineSettings device_settings(const DevicePty& device) { return *read_pty_line_settings(device.master.get()); }

  void check_settings_reach(const DevicePty& device, const std::string& link);

  std::vector<std::string> links() {
    std::vector<std::string> names;
    // A folder that was never made counts as empty; directory_iterator would throw on it.
    if (!fs::exists(home.link_dir())) return names;
    for (const auto& entry : fs::directory_iterator(home.link_dir())) names.push_back(entry.path().filename());
    return names;
  }
};

// Sets the line of the link the way a program does, through pyserial (the
// Debian package, so the system's interpreter), and writes data after it.
void pyserial(const std::string& link, const std::string& settings, const std::string& data = "") {
  // The settings are pasted in as Python arguments, and script and data both sit inside single
  // quotes for the shell, so neither may contain one. The flush waits for the data to leave before
  // the port closes.
  std::string script = "import serial,sys; s=serial.Serial(sys.argv[1]," + settings +
                       "); s.write(sys.argv[2].encode()); s.flush(); s.close()";
  std::string command = "/usr/bin/python3 -c '" + script + "' " + link + " '" + data + "'";
  // ASSERT returns from this helper only: the calling test goes on after a failure here.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Changes the speed in both directions and keeps the rest of what open_port set, raw mode
// included.
void set_rate(int fd, speed_t rate) {
  termios attributes{};
  ::tcgetattr(fd, &attributes);
  ::cfsetispeed(&attributes, rate);
  ::cfsetospeed(&attributes, rate);
  ::tcsetattr(fd, TCSANOW, &attributes);
}

TEST_F(RemotePairTest, CarriesEveryByteValueBothWays) {
  std::string payload;
  // 64 rounds of 256 give 16384 bytes. Each round holds every value once in a different order
  // (round 1 starts 1, 0, 3, 2), so 0xff, which telnet must escape, meets changing neighbours and
  // a lost or repeated block shows.
  for (int round = 0; round < 64; ++round)
    for (int value = 0; value < 256; ++value) payload.push_back(static_cast<char>(value ^ round));
  for (const auto& kind : servers) {
    SCOPED_TRACE(kind.name);
    ServedDevice served(kind, home.path());
    auto& [device, server] = served;

    auto pair = create(server.address(), kind.name);
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    EXPECT_EQ(pair->id, "rfc2217-" + kind.name);
    EXPECT_EQ(pair->provider, ProviderKind::rfc2217);
    // A remote pair has a single link, named like the pair with no -a or -b; its other port is the
    // address itself.
    EXPECT_EQ(pair->port_a, (home.link_dir() / kind.name).string());
    EXPECT_EQ(pair->port_b, server.address());
    UniqueFd link = open_port(pair->port_a);

    write_all(link.get(), payload);
    EXPECT_EQ(read_for(device.master.get(), payload.size()), payload);
    write_all(device.master.get(), payload);
    EXPECT_EQ(read_for(link.get(), payload.size()), payload);
    // The counters are waited for, as they need not be up to date the moment the bytes arrive.
    // They count data, not what telnet sends: the payload's 64 bytes of 0xff are doubled on the
    // wire, yet the total stays 16384.
    EXPECT_TRUE(eventually([&] {
      auto now = record(pair->id);
      return now->bytes_a_to_b == payload.size() && now->bytes_b_to_a == payload.size();
    }));
    // What the device sent to the link must not come back to it as an echo.
    EXPECT_EQ(read_available(device.master.get(), 200ms), "");
  }
}

TEST_F(RemotePairTest, LineSettingsAtTheLinkReachTheDevice) {
  for (const auto& kind : servers) {
    // Raw TCP carries no settings, so there is nothing to check.
    if (!kind.telnet) continue;
    SCOPED_TRACE(kind.name);
    ServedDevice served(kind, home.path());
    auto& [device, server] = served;
    auto pair = create(server.address(), kind.name);
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    check_settings_reach(device, pair->port_a);
  }
}

void RemotePairTest::check_settings_reach(const DevicePty& device, const std::string& link) {
  EXPECT_EQ(device_settings(device).baud_out, 9600u);  // merely connecting leaves the device as it was

  // A change goes out ahead of the data written after it.
  pyserial(link, "115200", "x");
  EXPECT_EQ(read_for(device.master.get(), 1), "x");
  // Read without waiting: x has arrived, so the rate sent ahead of it must already be in force.
  EXPECT_EQ(device_settings(device).baud_out, 115200u);

  // A change with no data after it arrives too.
  pyserial(link, "57600, stopbits=2, rtscts=True");
  // Nothing is read that could show the change has arrived, so the device is polled until the
  // three settings hold together.
  EXPECT_TRUE(eventually([&] {
    auto now = device_settings(device);
    return now.baud_out == 57600 && now.stop_bits == 2 && now.rts_cts;
  }));
  // stopbits and rtscts are left out, which pyserial takes as 1 and off. The device must therefore
  // lose what the call before turned on, not just gain xonxoff.
  pyserial(link, "460800, xonxoff=True");
  EXPECT_TRUE(eventually([&] {
    auto now = device_settings(device);
    return now.baud_out == 460800 && now.stop_bits == 1 && !now.rts_cts && now.xon_xoff;
  }));
}

TEST_F(RemotePairTest, SideBIsWhatTheServerConfirmedAndShowsWhatItDidNotTake) {
  ServedDevice served({"capped", ServerKind::pyserial_rfc2217_up_to_115200, true}, home.path());
  auto& [device, server] = served;
  auto pair = create(server.address(), "capped");
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  auto serial = [&] {
    auto states = manager.serial_states();
    EXPECT_EQ(states.size(), 1u);
    return states.at(0);
  };

  // Nothing asked, nothing answered: the server's side is unknown.
  auto before = to_json(serial());
  EXPECT_EQ(before["id"], "rfc2217-capped");
  EXPECT_EQ(before["b"], nullptr);
  EXPECT_EQ(before["mismatch"], Json::array());
  EXPECT_EQ(before["remote"], true);
  EXPECT_EQ(before["refused"], Json::array());
  std::vector<std::string> keys;
  for (const auto& [key, value] : before.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "a", "b", "mismatch", "pacing", "remote", "refused"}));

  pyserial(pair->port_a, "9600, stopbits=2, rtscts=True");
  EXPECT_TRUE(eventually([&] { return serial().b && serial().b->rts_cts; }));
  auto taken = serial();
  EXPECT_EQ(taken.a->baud_out, 9600u);
  EXPECT_EQ(to_json(*taken.b).dump(),
            R"({"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,"stop_bits":2,"rts_cts":true,"xon_xoff":false})");
  EXPECT_EQ(taken.mismatch, std::vector<std::string>{});
  EXPECT_EQ(taken.refused, std::vector<std::string>{});

  // Faster than the device goes: the server keeps 9600 and says so.
  pyserial(pair->port_a, "4000000, stopbits=2, rtscts=True");
  EXPECT_TRUE(eventually([&] { return serial().refused == std::vector<std::string>{"baud"}; }));
  auto refused = serial();
  EXPECT_EQ(refused.a->baud_out, 4000000u);
  EXPECT_EQ(refused.b->baud_out, 9600u);
  EXPECT_EQ(refused.mismatch, std::vector<std::string>{"baud"});
  EXPECT_EQ(device_settings(device).baud_out, 9600u);

  // A new connection's server has confirmed nothing until the settings are sent again.
  server.kill();
  EXPECT_TRUE(eventually([&] { return !serial().b; }, 5s));
  EXPECT_EQ(serial().mismatch, std::vector<std::string>{});
  server.start();
  // The server answers each setting on its own: the rate's refusal may come before its flow control.
  EXPECT_TRUE(eventually(
      [&] {
        auto again = serial();
        return again.refused == std::vector<std::string>{"baud"} && again.b && again.b->rts_cts;
      },
      10s));
  EXPECT_EQ(serial().b->baud_out, 9600u);
  EXPECT_TRUE(serial().b->rts_cts);
}

TEST_F(RemotePairTest, ReconnectsAndNeverDeliversWhatWasWrittenWhileDown) {
  // The product's pauses and settling on a clock the test moves to each wait
  // as it falls due, so none is sat out; a try's deadline is put out of reach
  // of those steps, so a slow server is never given up on by the stepping.
  auto clock = std::make_shared<ManualClock>();
  const RemoteTimes times{.attempt_limit = std::chrono::hours(1), .clock = clock};
  PairManager clocked(times);
  auto on_clock = [&](const std::function<bool()>& done) {
    return eventually([&] {
      if (done()) return true;
      clock->step(times.last_backoff);
      return done();
    }, 10s);
  };
  auto state = [&](const std::string& id) {
    for (auto& state : clocked.remote_state())
      if (state.id == id) return state;
    throw std::runtime_error("no remote pair " + id);
  };
  auto record = [&](const std::string& id) {
    for (auto& record : clocked.list_pairs())
      if (record.id == id) return record;
    throw std::runtime_error("no pair " + id);
  };
  for (const auto& kind : servers) {
    SCOPED_TRACE(kind.name);
    bool telnet = kind.telnet;
    ServedDevice served(kind, home.path());
    auto& [device, server] = served;
    auto made = std::async(std::launch::async, [&] { return create_on(clocked, server.address(), kind.name); });
    EXPECT_TRUE(on_clock([&] { return made.wait_for(0s) == std::future_status::ready; }));
    auto pair = made.get();
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    UniqueFd link = open_port(pair->port_a);
    set_rate(link.get(), B115200);
    write_all(link.get(), "before");
    EXPECT_EQ(read_for(device.master.get(), 6), "before");
    if (telnet) {
      EXPECT_EQ(device_settings(device).baud_out, 115200u);
    }

    server.kill();
    std::optional<RemoteState> down;
    EXPECT_TRUE(eventually([&] { return !(down = state(pair->id))->connected; }));
    EXPECT_TRUE(down->detail == "服务器关闭了连接" || down->detail == "服务器断开了连接") << *down->detail;
    EXPECT_TRUE(down->retry_in_ms.has_value() && *down->retry_in_ms <= static_cast<std::uint64_t>(times.first_backoff.count()));
    EXPECT_EQ(fs::read_symlink(pair->port_a), fs::read_symlink(pair->port_a));  // the link stays

    std::string lost(1000, 'L');
    write_all(link.get(), lost);
    EXPECT_TRUE(eventually([&] { return state(pair->id).discarded_bytes == lost.size(); }));

    server.start();  // opens the device at 9600 again
    EXPECT_TRUE(on_clock([&] { return state(pair->id).connected; }));
    auto up = state(pair->id);
    EXPECT_EQ(up.detail, std::nullopt);
    EXPECT_EQ(up.retry_in_ms, std::nullopt);
    if (telnet) {
      EXPECT_TRUE(eventually([&] { return device_settings(device).baud_out == 115200; }));  // sent again
    }
    write_all(link.get(), "after");
    EXPECT_EQ(read_for(device.master.get(), 5), "after");
    EXPECT_EQ(read_available(device.master.get(), 300ms), "");
    write_all(device.master.get(), "reply");
    EXPECT_EQ(read_for(link.get(), 5), "reply");
    EXPECT_TRUE(eventually([&] {
      auto now = record(pair->id);
      return now.bytes_a_to_b == 11 && now.bytes_b_to_a == 5;
    }));
    EXPECT_EQ(state(pair->id).discarded_bytes, lost.size());
    ASSERT_TRUE(clocked.remove_pair(pair->id).ok());
  }
}

TEST_F(RemotePairTest, TheMonitorSeesWhatCrossesByteForByte) {
  std::string payload;
  for (int round = 0; round < 8; ++round)
    for (int value = 0; value < 256; ++value) payload.push_back(static_cast<char>(value ^ round));
  for (const auto& kind : servers) {
    SCOPED_TRACE(kind.name);
    ServedDevice served(kind, home.path());
    auto& [device, server] = served;
    auto pair = create(server.address(), kind.name);
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    ASSERT_TRUE(manager.monitor_start(pair->id, TrafficMonitor::default_capacity).ok());

    pyserial(pair->port_a, "115200", "hello");
    EXPECT_EQ(read_for(device.master.get(), 5), "hello");
    UniqueFd link = open_port(pair->port_a);
    write_all(link.get(), payload);
    EXPECT_EQ(read_for(device.master.get(), payload.size()), payload);
    write_all(device.master.get(), payload);
    EXPECT_EQ(read_for(link.get(), payload.size()), payload);

    // A chunk is recorded once its write has completed, which the far side may see a moment before.
    std::string sent, received;
    eventually([&] {
      auto read = manager.monitor_read(pair->id, std::nullopt, 1 << 20);
      if (!read.ok()) return true;
      sent.clear();
      received.clear();
      for (const auto& chunk : read->slice.chunks) (chunk.dir == TrafficDirection::a_to_b ? sent : received) += chunk.data;
      return sent.size() >= 5 + payload.size() && received.size() >= payload.size();
    });
    ASSERT_TRUE(manager.monitor_read(pair->id, std::nullopt, 1 << 20).ok());
    EXPECT_EQ(sent, "hello" + payload);
    EXPECT_EQ(received, payload);
    ASSERT_EQ(manager.monitor_status().size(), 1u);
    EXPECT_EQ(manager.monitor_status()[0].id, pair->id);
    ASSERT_TRUE(manager.remove_pair(pair->id).ok());
  }
}

TEST_F(RemotePairTest, BytesSentByHandReachEitherSide) {
  std::string payload;
  for (int value = 0; value < 256; ++value) payload.push_back(static_cast<char>(value));
  BridgePool pool(1);
  auto listener = std::make_shared<ChangeListener>();
  for (const auto& kind : servers) {
    SCOPED_TRACE(kind.name);
    ServedDevice served(kind, home.path());
    auto& [device, server] = served;
    auto pair = create_remote_pair(pool, kind.name, claim_test_link(kind.name), server.address(), listener, true, quick);
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    UniqueFd link = open_port(home.link_dir() / kind.name);
    (*pair)->send_to_server(payload);
    EXPECT_EQ(read_for(device.master.get(), payload.size()), payload);
    (*pair)->send_to_local(payload);
    EXPECT_EQ(read_for(link.get(), payload.size()), payload);
    EXPECT_EQ(read_available(device.master.get(), 100ms), "");
    EXPECT_TRUE(eventually([&] {
      auto now = (*pair)->record();
      return now.bytes_a_to_b == payload.size() && now.bytes_b_to_a == payload.size();
    }));
  }
}

// Bytes sent by hand are marked so in the monitor, either way, as a PTY pair's are.
TEST_F(RemotePairTest, TheMonitorMarksBytesSentByHand) {
  for (const auto& kind : servers) {
    SCOPED_TRACE(kind.name);
    ServedDevice served(kind, home.path());
    auto& [device, server] = served;
    auto pair = create(server.address(), kind.name);
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    ASSERT_TRUE(manager.monitor_start(pair->id, TrafficMonitor::default_capacity).ok());
    UniqueFd link = open_port(pair->port_a);
    ASSERT_TRUE(manager.send(pair->id, TrafficDirection::a_to_b, "up").ok());
    EXPECT_EQ(read_for(device.master.get(), 2), "up");
    ASSERT_TRUE(manager.send(pair->id, TrafficDirection::b_to_a, "down").ok());
    EXPECT_EQ(read_for(link.get(), 4), "down");
    std::vector<TrafficChunk> chunks;
    EXPECT_TRUE(eventually([&] {
      auto read = manager.monitor_read(pair->id, std::nullopt, 1 << 20);
      if (read.ok()) chunks = read->slice.chunks;
      return chunks.size() >= 2;
    }));
    ASSERT_EQ(chunks.size(), 2u);
    for (const auto& chunk : chunks) {
      EXPECT_EQ(chunk.data, chunk.dir == TrafficDirection::a_to_b ? "up" : "down");
      EXPECT_TRUE(chunk.sent);
    }
    ASSERT_TRUE(manager.remove_pair(pair->id).ok());
  }
}

TEST_F(RemotePairTest, FailedCreationsSayWhyAndLeaveNothingBehind) {
  // Tries that end at their deadline end after 1 s rather than 5 s (the text names the product's 5 s).
  PairManager hasty(RemoteTimes{.attempt_limit = 1s});
  std::uint16_t closed = free_loopback_port();
  // The first connection starts the resolver's own thread and descriptors,
  // which stay for the process: not part of what a failure must undo.
  ASSERT_FALSE(create_on(hasty, address("tcp", closed)).ok());
  SilentServer silent;
  // A full queue: the kernel drops further attempts, which then never connect.
  SilentServer full(0, 0);
  UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to_full{};
  to_full.sin_family = AF_INET;
  to_full.sin_port = htons(full.port);
  to_full.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(filler.get(), reinterpret_cast<sockaddr*>(&to_full), sizeof to_full), 0);
  auto baseline = open_fds();

  struct Case {
    std::string address;
    std::string error;
  };
  const std::vector<Case> cases = {
      {address("rfc2217", closed), "IO 错误: 无法连接 " + address("rfc2217", closed) + ": 服务器拒绝了连接"},
      {address("tcp", closed), "IO 错误: 无法连接 " + address("tcp", closed) + ": 服务器拒绝了连接"},
      {"rfc2217://[::1]:" + std::to_string(closed),
       "IO 错误: 无法连接 rfc2217://[::1]:" + std::to_string(closed) + ": 服务器拒绝了连接"},
      {address("rfc2217", silent.port),
       "IO 错误: 无法连接 " + address("rfc2217", silent.port) + ": 服务器没有应答 RFC 2217 协商"},
      {address("rfc2217", full.port), "IO 错误: 无法连接 " + address("rfc2217", full.port) + ": 5 秒内没有连上服务器"},
      {"rfc2217://127.0.0.1", "解析失败: 远程地址缺少端口号: rfc2217://127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto failed = create_on(hasty, c.address, "remote");
    ASSERT_FALSE(failed.ok()) << c.address;
    EXPECT_EQ(failed.error().text(), c.error);
  }
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }));
  EXPECT_TRUE(hasty.list_pairs().empty());
  EXPECT_TRUE(hasty.remote_state().empty());
  EXPECT_TRUE(links().empty());
}

TEST_F(RemotePairTest, RemovalIsPromptWhileReconnectingOrConnecting) {
  // One server each: ser2net serves one connection per device.
  DevicePty device, other_device;
  // The second server needs a folder of its own, since each keeps configuration and lock files
  // there.
  fs::create_directory(home.path() / "other");
  SerialServer server(ServerKind::ser2net_rfc2217, home.path(), device.path);
  SerialServer other_server(ServerKind::ser2net_rfc2217, home.path() / "other", other_device.path);
  // Taken with both servers running and no pair yet: what the pairs open must be gone again at the
  // end.
  auto baseline = open_fds();
  auto waiting = create(address("rfc2217", other_server.port()), "waiting");
  auto trying = create(address("rfc2217", server.port()), "trying");
  ASSERT_TRUE(waiting.ok() && trying.ok());
  server.kill();
  other_server.kill();
  EXPECT_TRUE(eventually([&] { return !state(waiting->id)->connected && !state(trying->id)->connected; }));

  // A pause before the next try: removal does not wait for it.
  ASSERT_TRUE(manager.remove_pair(waiting->id).ok());
  // Checked without waiting: the link has to be gone by the time remove_pair returns.
  EXPECT_FALSE(fs::is_symlink(waiting->port_a));

  // A try under way, held by a server that never answers the negotiation.
  SilentServer silent(server.port());
  UniqueFd held;
  EXPECT_TRUE(eventually([&] { return bool(held = silent.accept()); }, 5s));
  ASSERT_TRUE(manager.remove_pair(trying->id).ok());
  EXPECT_FALSE(fs::is_symlink(trying->port_a));
  pollfd closed{held.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&closed, 1, 1000), 1);  // the connection is closed, not left to its deadline
  char byte;
  // Reads past the negotiation requests the pair had sent, until the end of the stream or an
  // error.
  while (::read(held.get(), &byte, 1) > 0) {
  }
  // Both sockets were opened after the baseline, so they must be closed before the comparison.
  held.reset();
  silent.socket.reset();
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }, 2s));
  EXPECT_TRUE(manager.remote_state().empty());
}

TEST_F(RemotePairTest, NamesShareTheLinkFolderWithPtyPairs) {
  SilentServer server;  // enough for raw TCP, where a connection needs no answer
  auto pty = manager.create_pair({ProviderKind::pty, std::string("box"), {}, {}});
  ASSERT_TRUE(pty.ok());
  std::string remote = address("tcp", server.port);
  // The pty pair box owns the links box-a and box-b. A remote pair's link is its bare name, so
  // box-a would be the same file.
  EXPECT_EQ(create(remote, "box-a").error().text(), "解析失败: 端口对名称已存在: box-a");
  EXPECT_EQ(create(remote, "..").error().text(), "解析失败: 非法端口对名称: ..");
  auto automatic = create(remote);
  ASSERT_TRUE(automatic.ok());
  EXPECT_EQ(automatic->id, "rfc2217-vsp0");
  // No clash with the remote pair vsp0: this one makes vsp0-a and vsp0-b, and the ids differ by
  // their prefix.
  EXPECT_EQ(manager.create_pair({ProviderKind::pty, std::string("vsp0"), {}, {}})->id, "pty-vsp0");
  // An empty name given to the manager counts as none and gets the next free one, whereas
  // choose_pair_name refuses an empty string.
  EXPECT_EQ(create(remote, "")->id, "rfc2217-vsp1");
  EXPECT_EQ(create(remote, "vsp2-a")->id, "rfc2217-vsp2-a");
  // The clash in the other direction: the remote pair already holds the link vsp2-a. The error
  // names the pair that was asked for, not the link.
  EXPECT_EQ(manager.create_pair({ProviderKind::pty, std::string("vsp2"), {}, {}}).error().text(),
            "解析失败: 端口对名称已存在: vsp2");
  EXPECT_EQ(manager.remove_pair("rfc2217-nothing").error().text(), "端口对不存在: rfc2217-nothing");
}

TEST_F(RemotePairTest, EachRemotePairCountsTowardItsBridgeThreadsLoad) {
  SilentServer server;
  BridgePool pool(2);
  auto listener = std::make_shared<ChangeListener>();
  auto first = create_remote_pair(pool, "one", claim_test_link("one"), address("tcp", server.port), listener, true, quick);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = create_remote_pair(pool, "two", claim_test_link("two"), address("tcp", server.port), listener, true, quick);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(pool.least_loaded().pair_count(), 1u);  // one on each thread, not both on one
  first->reset();
  second->reset();
  EXPECT_EQ(pool.least_loaded().pair_count(), 0u);
}

TEST_F(RemotePairTest, ABreakAndTheFrameAtTheLinkReachSer2net) {
  // A pseudo-terminal as ser2net's device keeps no frame and swallows a
  // break, so what shows they arrived is ser2net's answer to each.
  BridgePool pool(1);
  auto listener = std::make_shared<ChangeListener>();
  const Server& kind = servers[0];
  ServedDevice served(kind, home.path());
  auto& [device, server] = served;
  auto pair = create_remote_pair(pool, kind.name, claim_test_link(kind.name), server.address(), listener, true, quick);
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  auto access = (*pair)->line_access();

  // As a supervised program sets 7E1, and as vsp_send_break sends a break from A.
  access.lines->set_frame(LineSide::a, CS7 | PARENB | CREAD | CLOCAL);
  EXPECT_TRUE(eventually([&] {
    auto confirmed = (*pair)->connection()->published().confirmed;
    return confirmed && confirmed->data_size == 7 && confirmed->parity == 3;
  }));
  EXPECT_EQ((*pair)->connection()->published().break_answers, 0u);
  // ser2net answers a break's on and its off.
  deliver_break(access, LineSide::a);
  EXPECT_TRUE(eventually([&] { return (*pair)->connection()->published().break_answers == 2; }));
  deliver_break(access, LineSide::a);
  EXPECT_TRUE(eventually([&] { return (*pair)->connection()->published().break_answers == 4; }));

  // Data still crosses after them.
  UniqueFd link = open_port(home.link_dir() / kind.name);
  write_all(link.get(), "x");
  EXPECT_EQ(read_for(device.master.get(), 1), "x");
}

}  // namespace
}  // namespace movri
