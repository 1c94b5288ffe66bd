// movri-vsp-headless --serve as a user's session runs it: a real process,
// clients on its Unix socket, private HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME.

#include "app/tests/serial_program.h"
#include "app/tests/service_process.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

std::string create_pair_line(std::string_view id, std::string_view name) {
  return R"({"id":")" + std::string(id) + R"(","cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":")" +
         std::string(name) + R"("}}})";
}

std::set<std::string> pair_ids(const Json& pairs) {
  std::set<std::string> ids;
  for (const auto& pair : pairs) ids.insert(pair["id"].get<std::string>());
  return ids;
}

// What a raw connection reads until the service closes it, and how it ended: 0
// for an orderly end, else errno (ETIMEDOUT when it did not end within the wait).
struct ReadToEnd {
  std::string text;
  int error = 0;
};

ReadToEnd read_to_end(int fd, std::chrono::milliseconds within = 5s) {
  ReadToEnd seen;
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      seen.error = ETIMEDOUT;
      return seen;
    }
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      seen.error = n == 0 ? 0 : errno;
      return seen;
    }
    seen.text.append(chunk, static_cast<std::size_t>(n));
  }
}

// The lines of text that are not events.
std::vector<std::string> answers_in(const std::string& text) {
  std::vector<std::string> answers;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (std::string line = text.substr(at, end - at); !line.starts_with(R"({"event":)")) answers.push_back(line);
  return answers;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct ServiceTest : ::testing::Test {
  SessionFolders session;
  ServiceProcess service{session};

  void SetUp() override { ASSERT_TRUE(service.listening()) << service.log(); }
};

TEST_F(ServiceTest, TwoClientsSeeEachOthersPairsAndEveryEvent) {
  ServiceClient one(session.socket), two(session.socket);
  Json made_by_one = one.ask(create_pair_line("from one", "one"));
  Json made_by_two = two.ask(create_pair_line("from two", "two"));
  // Each answer goes to the client that asked, and to it alone.
  EXPECT_EQ(made_by_one["id"], "from one");
  EXPECT_EQ(made_by_two["id"], "from two");
  ASSERT_TRUE(made_by_one.contains("ok") && made_by_two.contains("ok")) << made_by_one << made_by_two;

  const std::set<std::string> both{"pty-one", "pty-two"};
  for (auto* client : {&one, &two}) {
    EXPECT_EQ(pair_ids(client->ask(R"({"id":"list","cmd":"vsp_list_pairs"})")["ok"]), both);
    bool saw_both = false;
    EXPECT_TRUE(eventually([&] {
      for (const auto& [event, at] : client->events(SIZE_MAX, std::chrono::steady_clock::now() + 200ms))
        if (event["event"] == "vsp:stats" && pair_ids(event["payload"]) == both) saw_both = true;
      return saw_both;
    })) << "no vsp:stats with both pairs";
  }
  // Through the links one client made, the other's pair carries bytes too.
  UniqueFd a = open_port(made_by_two["ok"]["port_a"].get<std::string>());
  UniqueFd b = open_port(made_by_two["ok"]["port_b"].get<std::string>());
  write_all(a.get(), "ping");
  EXPECT_EQ(read_for(b.get(), 4), "ping");
}

TEST_F(ServiceTest, ALineTooLongIsRefusedOnItsConnectionAlone) {
  ServiceClient flooding(session.socket), other(session.socket);
  // The refusal comes while the line is still arriving; the rest of it is skipped.
  flooding.send_bytes(std::string(2 << 20, '{'));
  auto refused = flooding.answer();
  ASSERT_TRUE(refused.has_value()) << "no answer until the line ends";
  EXPECT_EQ(refused->dump(),
            R"({"id":null,"error":"the line is longer than 1048576 bytes; it was skipped up to its newline"})");
  EXPECT_EQ(other.ask(R"({"id":1,"cmd":"vsp_list_pairs"})").dump(), R"({"id":1,"ok":[]})");
  EXPECT_EQ(flooding.ask("}}}\n" R"({"id":2,"cmd":"vsp_list_pairs"})").dump(), R"({"id":2,"ok":[]})");
}

// Sends requests without reading an answer until the service stops taking them.
void fill_without_reading(int connection) {
  ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) | O_NONBLOCK);
  for (int i = 0;; ++i) {
    std::string line = Json({{"id", std::to_string(i) + ":" + std::string(3000, 'x')}, {"cmd", "vsp_list_pairs"}}).dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        rest.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      pollfd writable{connection, POLLOUT, 0};
      if (::poll(&writable, 1, 1000) <= 0) return;
    }
  }
}

TEST_F(ServiceTest, AnswersOwedAreBoundedInBytes) {
  // Answers of half a MiB each, none read: the service stops taking requests
  // once a few MiB of answers wait, long before 64 of them do (32 MiB).
  UniqueFd silent = connect_to(session.socket);
  ::fcntl(silent.get(), F_SETFL, ::fcntl(silent.get(), F_GETFL) | O_NONBLOCK);
  std::size_t taken = 0;
  for (bool refused = false; !refused && taken < 64; ++taken) {
    std::string line = Json({{"id", std::to_string(taken) + ":" + std::string(512 << 10, 'x')}, {"cmd", "vsp_list_pairs"}}).dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t sent = ::send(silent.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        rest.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      pollfd writable{silent.get(), POLLOUT, 0};
      if (::poll(&writable, 1, 1000) <= 0) {
        refused = true;
        break;
      }
    }
  }
  EXPECT_LE(taken, 16u) << "requests taken while their answers were not read";

  // Then every answer taken arrives, whole and in order.
  ::fcntl(silent.get(), F_SETFL, ::fcntl(silent.get(), F_GETFL) & ~O_NONBLOCK);
  JsonLinesPeer reader(UniqueFd(::dup(silent.get())), std::move(silent));
  for (std::size_t i = 0; i + 1 < taken; ++i) {
    auto answer = reader.answer();
    ASSERT_TRUE(answer.has_value()) << i << " of " << taken;
    EXPECT_EQ((*answer)["id"].get<std::string>().substr(0, std::to_string(i).size() + 1), std::to_string(i) + ":");
  }
}

TEST_F(ServiceTest, RequestsOfOneClientTakeEffectInTheOrderWritten) {
  ServiceClient client(session.socket);
  std::string lines;
  for (int i = 0; i < 30; ++i) {
    std::string name = "x" + std::to_string(i);
    lines += create_pair_line("create " + name, name) + "\n";
    lines += R"({"id":"remove )" + name + R"(","cmd":"vsp_remove_pair","args":{"id":"pty-)" + name + "\"}}\n";
  }
  client.send_bytes(lines);
  for (int i = 0; i < 30; ++i) {
    std::string name = "x" + std::to_string(i);
    for (std::string step : {"create ", "remove "}) {
      auto answer = client.answer();
      ASSERT_TRUE(answer.has_value()) << step << name;
      EXPECT_EQ((*answer)["id"], step + name);
      EXPECT_TRUE(answer->contains("ok")) << *answer;
    }
  }
  EXPECT_EQ(client.ask(R"({"id":"list","cmd":"vsp_list_pairs"})").dump(), R"({"id":"list","ok":[]})");
  EXPECT_TRUE(fs::is_empty(session.home.link_dir()));
}

TEST_F(ServiceTest, CommandsGoOnWhileRemoteCreationsWait) {
  // Each creation waits its 5 s for a telnet answer that never comes. More of
  // them than the runtime has workers, or the updater's pool has threads, each
  // from a client of its own, all wait at once: none waits behind another,
  // and another client's listing is answered meanwhile.
  SilentServer silent;
  std::string create = R"(,"cmd":"vsp_create_pair","args":{"command":{"provider":"rfc2217","port_b":"rfc2217://127.0.0.1:)" +
                       std::to_string(silent.port) + R"("}}})";
  unsigned creations = std::max(9u, std::thread::hardware_concurrency() + 1);
  std::vector<std::unique_ptr<ServiceClient>> creating;
  auto sent = std::chrono::steady_clock::now();
  for (unsigned id = 1; id <= creations; ++id) {
    creating.push_back(std::make_unique<ServiceClient>(session.socket));
    creating.back()->send(R"({"id":)" + std::to_string(id) + create);
  }
  ServiceClient other(session.socket);
  EXPECT_EQ(other.ask(R"({"id":"list","cmd":"vsp_list_pairs"})").dump(), R"({"id":"list","ok":[]})");
  for (auto& client : creating) EXPECT_FALSE(client->answer(0ms).has_value()) << "answered before the listing";
  for (auto& client : creating) {
    auto failed = client->answer(10s);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->contains("error")) << *failed;
  }
  // One wait of 5 s, not one after another (two rounds would be 10 s).
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 9s);
}

TEST_F(ServiceTest, AProcessOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
  ServiceClient owner(session.socket);
  ASSERT_TRUE(owner.ask(create_pair_line("1", "mine")).contains("ok"));
  // The folder's permissions are the first guard; opened up here, the peer's uid is the one left.
  ASSERT_EQ(::chmod(session.home.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(session.runtime.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(session.socket.parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(session.socket.c_str(), 0666), 0);

  int result[2];
  ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Only system calls here: the test's other threads are not in this copy.
    static char seen[512];
    ssize_t length = 0;
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", session.socket.c_str());
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "{\"id\":1,\"cmd\":\"vsp_remove_pair\",\"args\":{\"id\":\"pty-mine\"}}\n";
        [[maybe_unused]] auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        for (ssize_t n; (n = ::read(fd, seen + length, sizeof seen - 1 - length)) > 0;) length += n;
      } else {
        length = std::snprintf(seen, sizeof seen, "connect failed: errno %d", errno);
      }
    }
    [[maybe_unused]] auto written = ::write(result[1], seen, static_cast<std::size_t>(length));
    ::_exit(0);
  }
  ::close(result[1]);
  std::string seen = read_for(result[0], 4096, 10s);
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  // One line, then the connection closed (read_for came back before its time).
  EXPECT_EQ(seen, R"({"id":null,"error":"this service belongs to uid 0; a process of uid 65534 may not use it"})" "\n");
  EXPECT_TRUE(service.logged("a process of uid 65534 may not use it")) << service.log();
  EXPECT_EQ(pair_ids(owner.ask(R"({"id":2,"cmd":"vsp_list_pairs"})")["ok"]), std::set<std::string>{"pty-mine"});
}

TEST_F(ServiceTest, AtMostSixtyFourClientsAtOnce) {
  std::vector<std::unique_ptr<ServiceClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<ServiceClient>(session.socket));
    ASSERT_TRUE(clients.back()->ask(R"({"id":1,"cmd":"vsp_list_pairs"})").contains("ok")) << i;
  }
  ServiceClient refused(session.socket);
  auto refusal = refused.answer();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->dump(),
            R"({"id":null,"error":"the service already serves 64 clients, the most it takes; try again when one has left"})");
  EXPECT_TRUE(refused.closed());

  clients.pop_back();
  // Taken once the service has seen the client leave; refused (and closed) until then.
  EXPECT_TRUE(eventually([&] {
    try {
      ServiceClient another(session.socket);
      another.send(R"({"id":2,"cmd":"vsp_list_pairs"})");
      auto answer = another.answer();
      return answer && answer->contains("ok");
    } catch (const std::exception&) {
      return false;
    }
  }));
}

TEST_F(ServiceTest, ARefusedClientReadsWhyAndRefusalsAreLoggedOnce) {
  std::vector<std::unique_ptr<ServiceClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<ServiceClient>(session.socket));
    ASSERT_TRUE(clients.back()->ask(R"({"id":1,"cmd":"vsp_list_pairs"})").contains("ok")) << i;
  }
  for (int i = 0; i < 10; ++i) {
    // A client that asks at once, as the tool does: its request is not read,
    // and still it reads the reason and an orderly end, not a reset.
    UniqueFd refused = connect_to(session.socket);
    std::string request = R"({"id":1,"cmd":"vsp_list_pairs"})" "\n";
    ASSERT_EQ(::send(refused.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ReadToEnd seen = read_to_end(refused.get());
    EXPECT_EQ(seen.text,
              R"({"id":null,"error":"the service already serves 64 clients, the most it takes; try again when one has left"})" "\n")
        << i;
    EXPECT_EQ(seen.error, 0) << i << ": " << std::strerror(seen.error);
  }
  EXPECT_TRUE(clients.front()->ask(R"({"id":2,"cmd":"vsp_list_pairs"})").contains("ok"));
  EXPECT_EQ(occurrences(service.log(100ms), "refused"), 1u) << service.log();
}

TEST_F(ServiceTest, ASecondStartSaysWhereTheFirstRuns) {
  ServiceProcess second(session);
  EXPECT_EQ(second.exit_status(), 1);
  EXPECT_EQ(second.log(), "movri-vsp-headless: the service already runs for this user (pid " +
                              std::to_string(service.pid()) + "), at " + session.socket.string() + "\n");
  ServiceClient client(session.socket);
  EXPECT_TRUE(client.ask(R"({"id":1,"cmd":"vsp_list_pairs"})").contains("ok"));
}

TEST_F(ServiceTest, AServiceThatDiedIsReplaced) {
  ServiceClient client(session.socket);
  ASSERT_TRUE(client.ask(create_pair_line("1", "left-behind")).contains("ok"));
  service.signal(SIGKILL);
  // Gone for good: a dying process may still hold its socket after its clients saw the end.
  ASSERT_EQ(service.exit_status(), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(fs::symlink_status(session.socket)));  // its socket is still there

  ServiceProcess next(session);
  ASSERT_TRUE(next.listening()) << next.log();
  ServiceClient again(session.socket);
  again.send(create_pair_line("2", "left-behind"));
  auto made = again.answer();
  ASSERT_TRUE(made.has_value()) << next.log();
  EXPECT_TRUE(made->contains("ok")) << *made;  // a stale link is replaced too
}

TEST(ServiceSignals, TerminationClosesEveryPairAndExitsZero) {
  for (int number : {SIGTERM, SIGINT}) {
    SessionFolders session;
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    Json made = client.ask(create_pair_line("1", "demo"));
    ASSERT_TRUE(made.contains("ok")) << made;
    ASSERT_TRUE(fs::is_symlink(made["ok"]["port_a"].get<std::string>()));
    service.signal(number);
    EXPECT_EQ(service.exit_status(), 0) << number << service.log();
    EXPECT_TRUE(fs::is_empty(session.home.link_dir())) << number;
    EXPECT_FALSE(fs::exists(fs::symlink_status(session.socket))) << number;
    EXPECT_TRUE(client.closed()) << number;
  }
}

TEST(ServiceStart, RefusedWithTheReason) {
  struct Case {
    std::string what;
    std::function<void(const SessionFolders&)> prepare;
    std::vector<std::string> environment;
    std::string reason;  // the log's line, after the program's name; FOLDER stands for the socket's folder
  };
  const std::vector<Case> cases = {
      {"no runtime folder", [](const SessionFolders&) {}, {"XDG_RUNTIME_DIR="},
       "XDG_RUNTIME_DIR is not set: the service keeps its socket in the user's runtime folder, which the login "
       "session names there"},
      {"a link", [](const SessionFolders& s) { fs::create_directory_symlink(s.home.path(), s.socket.parent_path()); },
       {}, "IO 错误: socket folder FOLDER refused: it is a symbolic link"},
      {"writable by others",
       [](const SessionFolders& s) {
         fs::create_directory(s.socket.parent_path());
         ::chmod(s.socket.parent_path().c_str(), 0777);
       },
       {}, "IO 错误: socket folder FOLDER refused: other users may write to it (mode 0777)"},
  };
  for (const auto& c : cases) {
    SessionFolders session;
    c.prepare(session);
    ServiceProcess service(session, c.environment);
    EXPECT_EQ(service.exit_status(), 1) << c.what;
    std::string reason = c.reason;
    if (auto at = reason.find("FOLDER"); at != std::string::npos)
      reason.replace(at, 6, session.socket.parent_path().string());
    EXPECT_EQ(service.log(), "movri-vsp-headless: " + reason + "\n") << c.what;
  }
}

}  // namespace
}  // namespace movri

namespace movri {
namespace {

// Environment for a service whose time-outs (and its check of its socket) are short.
const std::vector<std::string> short_times{"MOVRI_VSP_TEST_TIMEOUT_MS=300"};

TEST(ServiceClients, ALineLeftUnfinishedIsCutOffWithTheReason) {
  SessionFolders session;
  ServiceProcess service(session, short_times);
  ASSERT_TRUE(service.listening()) << service.log();
  // Every place taken by a connection that begins a line and never ends it.
  std::vector<UniqueFd> unfinished;
  for (int i = 0; i < 64; ++i) {
    unfinished.push_back(connect_to(session.socket));
    ASSERT_EQ(::send(unfinished.back().get(), R"({"id":1,)", 8, MSG_NOSIGNAL), 8);
  }
  for (auto& connection : unfinished) {
    ReadToEnd seen = read_to_end(connection.get());
    EXPECT_EQ(answers_in(seen.text), std::vector<std::string>{
        R"({"id":null,"error":"a line was begun and not ended within 300 ms; the service closed the connection"})"});
    EXPECT_EQ(seen.error, 0) << std::strerror(seen.error);
  }
  EXPECT_TRUE(service.logged("disconnected: it left a line unfinished for 300 ms")) << service.log();
  // Served again, and a client that sends nothing at all (it only listens) is left alone.
  ServiceClient listening(session.socket);
  ServiceClient client(session.socket);
  EXPECT_TRUE(client.ask(R"({"id":1,"cmd":"vsp_list_pairs"})").contains("ok"));
  auto events = listening.events(2, std::chrono::steady_clock::now() + 3s);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(listening.closed(0ms));
}

TEST(ServiceClients, AClientThatNeverReadsHoldsUpNobody) {
  // The service's patience with a client that reads nothing is 3 s here rather than 10 s.
  const auto patience = 3s;
  SessionFolders session;
  ServiceProcess service(session, {"MOVRI_VSP_TEST_TIMEOUT_MS=3000"});
  ASSERT_TRUE(service.listening()) << service.log();
  UniqueFd silent = connect_to(session.socket);
  fill_without_reading(silent.get());

  ServiceClient active(session.socket);
  std::vector<Json> pairs;
  for (std::string name : {"left", "right"}) {
    Json made = active.ask(create_pair_line(name, name), 2s);
    ASSERT_TRUE(made.contains("ok")) << made;
    pairs.push_back(made["ok"]);
  }
  SerialProgram program;
  for (const auto& pair : pairs)
    for (const char* side : {"port_a", "port_b"})
      ASSERT_EQ(program.request("open " + pair[side].get<std::string>() + " 115200 1 0 0"), "ok");

  // Traffic both ways through both pairs, and prompt answers, for as long as the service bears with the silent client.
  auto ends = std::chrono::steady_clock::now() + patience;
  int rounds = 0;
  while (std::chrono::steady_clock::now() < ends) {
    for (const auto& pair : pairs) {
      std::string a = pair["port_a"], b = pair["port_b"];
      for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        program.send("write " + from + " 4096");
        ASSERT_EQ(program.request("read " + to + " 4096"), "ok") << "round " << rounds << ", " << from;
        ASSERT_EQ(program.answer(), "ok") << "round " << rounds << ", " << from;
      }
    }
    auto started = std::chrono::steady_clock::now();
    Json listed = active.ask(R"({"id":"list","cmd":"vsp_list_pairs"})", 2s);
    EXPECT_EQ(listed["ok"].size(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "round " << rounds;
    ++rounds;
  }
  EXPECT_GT(rounds, 10);

  // The silent client was cut off, and the log says why; the service goes on.
  EXPECT_TRUE(service.logged("disconnected: it stopped reading", 10s)) << service.log();
  EXPECT_EQ(active.ask(R"({"id":"after","cmd":"vsp_list_pairs"})")["ok"].size(), 2u);
}

TEST(ServiceSocket, ARemovedSocketIsMadeAgain) {
  struct Case {
    std::string what;
    std::function<void(const SessionFolders&)> remove;
  };
  const std::vector<Case> cases = {
      {"the socket", [](const SessionFolders& s) { fs::remove(s.socket); }},
      {"its folder", [](const SessionFolders& s) { fs::remove_all(s.socket.parent_path()); }},
      {"the runtime folder, made again empty",
       [](const SessionFolders& s) {
         fs::remove_all(s.runtime);
         ::mkdir(s.runtime.c_str(), 0700);
       }},
  };
  for (const auto& c : cases) {
    SessionFolders session;
    ServiceProcess service(session, short_times);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient before(session.socket);
    ASSERT_TRUE(before.ask(create_pair_line("1", "kept")).contains("ok")) << c.what;
    c.remove(session);
    EXPECT_TRUE(service.logged("was removed; it is made again")) << c.what << service.log();
    ASSERT_TRUE(service.listening()) << c.what << service.log();
    ServiceClient after(session.socket);
    EXPECT_EQ(pair_ids(after.ask(R"({"id":2,"cmd":"vsp_list_pairs"})")["ok"]), std::set<std::string>{"pty-kept"})
        << c.what;
    // It holds the lock again: no second service starts beside it.
    ServiceProcess second(session);
    EXPECT_EQ(second.exit_status(), 1) << c.what << second.log();
    EXPECT_TRUE(before.ask(R"({"id":3,"cmd":"vsp_list_pairs"})").contains("ok")) << c.what;
  }
}

TEST(ServiceSocket, AServiceWhoseSocketAnotherTookEnds) {
  SessionFolders session;
  ServiceProcess first(session, short_times);
  ASSERT_TRUE(first.listening()) << first.log();
  ServiceClient client(session.socket);
  ASSERT_TRUE(client.ask(create_pair_line("1", "first")).contains("ok"));
  // Stopped, it cannot notice before another service takes the folder.
  first.signal(SIGSTOP);
  fs::remove_all(session.socket.parent_path());
  ServiceProcess second(session);
  ASSERT_TRUE(second.listening()) << second.log();
  first.signal(SIGCONT);
  EXPECT_EQ(first.exit_status(), 0) << first.log();
  EXPECT_NE(first.log().find("another service (pid " + std::to_string(second.pid()) + ") now serves " +
                             session.socket.string() + "; this one closes its pairs and ends"),
            std::string::npos)
      << first.log();
  EXPECT_TRUE(fs::is_empty(session.home.link_dir()));
  ServiceClient next(session.socket);
  EXPECT_EQ(next.ask(R"({"id":2,"cmd":"vsp_list_pairs"})").dump(), R"({"id":2,"ok":[]})");
}

TEST(ServiceStart, SaysWhenItIsReady) {
  SessionFolders session;
  {
    ServiceProcess service(session);
    EXPECT_TRUE(service.logged("\n")) << service.log();
    EXPECT_EQ(service.log(), "movri-vsp-headless: ready at " + session.socket.string() + " (pid " +
                                 std::to_string(service.pid()) + "); saved pairs made again: 0 of 0\n");
    ServiceClient client(session.socket);
    ASSERT_TRUE(client.ask(create_pair_line("1", "kept")).contains("ok"));
    ASSERT_TRUE(client.ask(R"({"id":2,"cmd":"vsp_save_pair","args":{"id":"pty-kept","saved":true}})").contains("ok"));
    service.signal(SIGTERM);
    ASSERT_EQ(service.exit_status(), 0);
  }
  ServiceProcess again(session);
  EXPECT_TRUE(again.logged("saved pairs made again: 1 of 1\n")) << again.log();
}

}  // namespace
}  // namespace movri
