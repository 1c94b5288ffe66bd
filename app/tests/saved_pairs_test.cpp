// Saved pairs: written whole to the user's configuration, made again under
// their names when the service starts, and reported when that fails.

#include "app/tests/headless_host.h"
#include "app/tests/serial_program.h"
#include "app/tests/service_process.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Runs the service and the host on standard input as real processes over temporary session
// folders, and checks that saved pairs outlast a stop, a kill, a damaged file, an absent server
// and two writers at once. The helpers build request lines and read or plant the file of saved
// pairs, which is the state the processes share. A test either plants that file before it starts a
// process, or has one process save and then starts another on the same folders. What came back is
// then asked through vsp_saved_pairs and tried on the links themselves.
std::string create_line(std::string_view name) {
  return R"({"id":"create","cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":")" + std::string(name) +
         R"("}}})";
}

// With saved false the pair is forgotten again. The request id comes back in the answer, so a
// caller with many requests under way can tell which one was answered.
std::string save_line(std::string_view id, bool saved, std::string_view request_id = "save") {
  return Json({{"id", request_id}, {"cmd", "vsp_save_pair"}, {"args", {{"id", id}, {"saved", saved}}}}).dump();
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// To be called before the service starts, since that is when the saved pairs are made again. The
// stream is a temporary, closed at the end of its statement, so the text is in the file on return.
void write_saved(const SessionFolders& session, const std::string& text) {
  fs::create_directories(session.saved_pairs.parent_path());
  std::ofstream(session.saved_pairs) << text;
}

// The saved pairs' listing, its entries by id.
std::map<std::string, Json> saved_by_id(ServiceClient& client, Json* whole = nullptr) {
  // The whole answer goes to the caller on request, because the file's path and the problem stand
  // beside the pairs and are lost in the map.
  Json listing = client.ask(R"({"id":"saved","cmd":"vsp_saved_pairs"})");
  if (whole) *whole = listing;
  std::map<std::string, Json> entries;
  for (const auto& entry : listing["ok"]["pairs"]) entries[entry["id"].get<std::string>()] = entry;
  return entries;
}

// Two services run one after the other on the same folders. The first saves and is stopped
// properly; the second has to restore the pair with the pacing and monitor it had last.
TEST(SavedPairs, ComeBackUnderTheirLinksAsTheyWere) {
  SessionFolders session;
  fs::path link_a = session.home.link_dir() / "keep-a", link_b = session.home.link_dir() / "keep-b";
  {
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    for (auto name : {"keep", "drop"}) ASSERT_TRUE(client.ask(create_line(name)).contains("ok"));
    EXPECT_EQ(client.ask(save_line("pty-keep", true)).dump(),
              R"({"id":"save","ok":{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":false,)"
              R"("monitor_capacity":null,"running":true,"failure":null}})");
    // Later changes of a saved pair are saved with it.
    ASSERT_TRUE(client.ask(R"({"id":1,"cmd":"vsp_set_pacing","args":{"id":"pty-keep","on":true}})").contains("ok"));
    ASSERT_TRUE(client.ask(R"({"id":2,"cmd":"vsp_monitor_start","args":{"id":"pty-keep","capacity":65536}})").contains("ok"));
    // Saved and forgotten again: not saved.
    ASSERT_TRUE(client.ask(save_line("pty-drop", true)).contains("ok"));
    // Forgetting answers null, where saving answers with the entry. The pair itself is not removed
    // by it.
    EXPECT_EQ(client.ask(save_line("pty-drop", false)).dump(), R"({"id":"save","ok":null})");
    EXPECT_EQ(client.ask(save_line("pty-none", true)).dump(), R"({"id":"save","error":"端口对不存在: pty-none"})");

    struct stat file{};
    ASSERT_EQ(::stat(session.saved_pairs.c_str(), &file), 0);
    // The mask takes in the set-id and sticky bits too, so the mode is exactly read and write for
    // the owner.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    // Parsing and dumping again takes the file's spacing out of the comparison. The running and
    // failure fields of the answer are not in the file: they describe the present run and not the
    // pair.
    EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(),
              R"({"pairs":[{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":true,"monitor_capacity":65536}]})");

    service.signal(SIGTERM);
    ASSERT_EQ(service.exit_status(), 0);
    // symlink_status looks at the link itself. A plain exists would follow it, and report a link
    // left behind with its terminal gone as absent.
    ASSERT_FALSE(fs::exists(fs::symlink_status(link_a)));
  }

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  Json listing;
  auto saved = saved_by_id(client, &listing);
  EXPECT_EQ(listing["ok"]["file"], session.saved_pairs.string());
  EXPECT_TRUE(listing["ok"]["problem"].is_null());
  ASSERT_EQ(saved.size(), 1u) << listing;
  EXPECT_EQ(saved["pty-keep"]["running"], true);
  EXPECT_TRUE(saved["pty-keep"]["failure"].is_null());
  Json pairs = client.ask(R"({"id":3,"cmd":"vsp_list_pairs"})")["ok"];
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0]["port_a"], link_a.string());
  EXPECT_EQ(pairs[0]["port_b"], link_b.string());
  EXPECT_EQ(client.ask(R"({"id":4,"cmd":"vsp_serial_state"})")["ok"][0]["pacing"], true);
  // The monitor is on again with its capacity, but the capture starts empty at 0: the setting is
  // saved, not the traffic.
  EXPECT_EQ(client.ask(R"({"id":5,"cmd":"vsp_monitor_status"})")["ok"].dump(),
            R"([{"id":"pty-keep","capacity":65536,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":true}])");
  UniqueFd a = open_port(link_a), b = open_port(link_b);
  write_all(a.get(), "back");
  EXPECT_EQ(read_for(b.get(), 4), "back");

  // Held, the monitor records no more: the pair is saved with it off.
  ASSERT_TRUE(client.ask(R"({"id":6,"cmd":"vsp_monitor_hold","args":{"id":"pty-keep"}})").contains("ok"));
  EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(),
            R"({"pairs":[{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":true,"monitor_capacity":null}]})");
}

// Each round kills the service while it still has saves to do, then holds the file against two
// demands: it parses, and it contains each pair whose save was answered.
TEST(SavedPairs, TheFileIsWholeWhenTheServiceIsKilledWhileSaving) {
  SessionFolders session;
  constexpr int pair_count = 12;
  std::set<std::string> acknowledged;  // saves answered before a kill
  for (int round = 0; round < 3; ++round) {
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    // The pairs saved in earlier rounds are back; the others are made now.
    for (int i = 0; i < pair_count; ++i)
      client.send(create_line("p" + std::to_string(i)));
    // Only an answer is asked for, not success: from the second round on, pairs brought back from
    // the file already have these names, so making them again may be refused.
    for (int i = 0; i < pair_count; ++i) ASSERT_TRUE(client.answer().has_value());
    // Saves and pacing switches, each a new file, sent without waiting; the kill comes amid them.
    for (int turn = 0; turn < 20; ++turn)
      for (int i = 0; i < pair_count; ++i) {
        std::string id = "pty-p" + std::to_string(i);
        client.send(save_line(id, true, id));
        // Pacing alternates with each turn, on for even and off for odd, so these requests keep
        // bringing real changes to write. Twenty turns of twelve pairs with two requests each
        // queue 480 requests.
        client.send(Json({{"id", "pacing"}, {"cmd", "vsp_set_pacing"}, {"args", {{"id", id}, {"on", turn % 2 == 0}}}}).dump());
      }
    // The kill comes after 30, 70 and 110 answers in the three rounds, each time far short of the
    // 480 queued, so it falls at different points of the work.
    for (int answered = 0; answered < 30 + round * 40;) {
      auto answer = client.answer();
      ASSERT_TRUE(answer.has_value());
      ASSERT_TRUE(answer->contains("ok")) << *answer;
      // A save carries its pair's id as the request id, so the answer names the pair; the pacing
      // requests share the id "pacing" and are only counted.
      if ((*answer)["id"] != "pacing") acknowledged.insert((*answer)["id"].get<std::string>());
      ++answered;
    }
    service.signal(SIGKILL);
    // The status of a process ended by a signal is given as 128 plus its number, here 137.
    ASSERT_EQ(service.exit_status(), 128 + SIGKILL);

    // Parsed without exceptions, so a torn file gives a discarded value and the assertion can
    // print its text.
    Json whole = Json::parse(file_text(session.saved_pairs), nullptr, false);
    ASSERT_FALSE(whole.is_discarded()) << "round " << round << ": " << file_text(session.saved_pairs);
    std::set<std::string> in_file;
    for (const auto& entry : whole["pairs"]) in_file.insert(entry["id"].get<std::string>());
    // Checked one way only: the file may hold more pairs than were acknowledged, since a save can
    // be written and the service killed before its answer is read.
    for (const auto& id : acknowledged) EXPECT_TRUE(in_file.contains(id)) << id << " was saved, round " << round;
  }

  // Every saved pair comes back under its links, and a serial program talks through one.
  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  auto saved = saved_by_id(client);
  EXPECT_GE(saved.size(), acknowledged.size());
  for (const auto& [id, entry] : saved) {
    EXPECT_EQ(entry["running"], true) << entry;
    std::string name = entry["name"];
    EXPECT_TRUE(fs::is_symlink(session.home.link_dir() / (name + "-a"))) << name;
    EXPECT_TRUE(fs::is_symlink(session.home.link_dir() / (name + "-b"))) << name;
  }
  std::string name = saved.begin()->second["name"];
  SerialProgram program;
  std::string a = (session.home.link_dir() / (name + "-a")).string(), b = (session.home.link_dir() / (name + "-b")).string();
  ASSERT_EQ(program.request("open " + a + " 115200 1 0 0"), "ok");
  ASSERT_EQ(program.request("open " + b + " 115200 1 0 0"), "ok");
  // The write is sent without waiting for its answer, so that the read at the other end is already
  // under way with it. Two answers are then due, and both have to be "ok".
  program.send("write " + a + " 1000");
  EXPECT_EQ(program.request("read " + b + " 1000"), "ok");
  EXPECT_EQ(program.answer(), "ok");
}

TEST(SavedPairs, AnUnreadableFileIsKeptAsideAndReported) {
  SessionFolders session;
  // Breaks off within a string, as a file written only in part would.
  const std::string corrupt = R"({"pairs":[{"id":"pty-half)";
  write_saved(session, corrupt);

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  Json listing;
  EXPECT_TRUE(saved_by_id(client, &listing).empty());
  std::string problem = listing["ok"]["problem"];
  std::string expected_start = "the saved pairs' file " + session.saved_pairs.string() +
                               " cannot be read (it is not valid JSON); it was moved to " +
                               session.saved_pairs.string() + ".unreadable-";
  // Only the start is compared, because the rest of the set-aside file's name is not known
  // beforehand.
  EXPECT_TRUE(problem.starts_with(expected_start)) << problem;
  EXPECT_TRUE(service.logged(problem)) << service.log();
  // Cuts the path out of the message: " moved to " is 10 characters long, so with it at 100 and "
  // and no pair" at 150 the path starts at 110 and is 40 long.
  fs::path aside = problem.substr(problem.find(" moved to ") + 10, problem.find(" and no pair") - problem.find(" moved to ") - 10);
  EXPECT_EQ(file_text(aside), corrupt);

  // The service works, and saves afresh without touching what was set aside.
  ASSERT_TRUE(client.ask(create_line("new")).contains("ok"));
  ASSERT_TRUE(client.ask(save_line("pty-new", true)).contains("ok"));
  EXPECT_EQ(saved_by_id(client).size(), 1u);
  // Checked again after a save, which writes a new file under the original name and has to leave
  // this one as it was.
  EXPECT_EQ(file_text(aside), corrupt);
}

TEST(SavedPairs, APairThatCannotBeMadeStaysSavedWithItsReason) {
  SessionFolders session;
  // Kept as exact text, so the comparison at the end shows that a failed start did not rewrite the
  // file, not even in another layout.
  const std::string saved_text =
      R"({"pairs":[{"id":"pty-local","provider":"pty","name":"local","address":null,"pacing":false,"monitor_capacity":null}]})";
  write_saved(session, saved_text);
  // Others may write to the link folder: no pair is made in it.
  fs::create_directories(session.home.link_dir());
  ::chmod(session.home.link_dir().c_str(), 0777);

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  auto saved = saved_by_id(client);
  ASSERT_EQ(saved.size(), 1u);
  // The failed pair stays in the listing, with running false and the reason in failure, instead of
  // disappearing from it.
  EXPECT_EQ(saved["pty-local"]["running"], false);
  EXPECT_EQ(saved["pty-local"]["failure"], "IO 错误: link folder " + session.home.link_dir().string() +
                                               " refused: other users may write to it (mode 0777)");
  EXPECT_TRUE(service.logged("the saved pair pty-local was not made again: IO 错误: link folder")) << service.log();
  EXPECT_EQ(file_text(session.saved_pairs), saved_text);  // still saved, untouched
}

// A remote pair counts as running as soon as its link is there, whether or not the server answers.
// The connection has a state of its own, asked through vsp_remote_state.
TEST(SavedPairs, ARemotePairWhoseServerIsDownComesBackAtOnceAndConnectsWhenTheServerDoes) {
  SessionFolders session;
  DevicePty device;
  fs::create_directory(session.home.path() / "server");
  // Made before the saved file because its address goes into it. The server later has to come up
  // on that same address for the pair to find it.
  SerialServer server(ServerKind::ser2net_rfc2217, session.home.path() / "server", device.path);
  server.kill();  // down while the service starts
  const std::string address = server.address();
  const std::string saved_text =
      R"({"pairs":[{"id":"rfc2217-far","provider":"rfc2217","name":"far","address":")" + address +
      R"(","pacing":false,"monitor_capacity":null},)"
      R"({"id":"pty-near","provider":"pty","name":"near","address":null,"pacing":false,"monitor_capacity":null}]})";
  write_saved(session, saved_text);

  auto started = std::chrono::steady_clock::now();
  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  std::map<std::string, Json> saved;
  // The assignment keeps the latest listing for the checks below. While the entry is missing, the
  // lookups give null, which isn't true, so the poll simply goes on.
  EXPECT_TRUE(eventually([&] { return (saved = saved_by_id(client))["rfc2217-far"]["running"] == true; }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "start-up waits for no server";
  EXPECT_EQ(saved["pty-near"]["running"], true);
  EXPECT_TRUE(saved["rfc2217-far"]["failure"].is_null()) << saved["rfc2217-far"];
  // A remote pair has a single link under its bare name, without the -a and -b of a local pair, as
  // its other end is the server.
  EXPECT_TRUE(fs::is_symlink(session.home.link_dir() / "far")) << "its program finds its link at once";
  Json state = client.ask(R"({"id":"state","cmd":"vsp_remote_state"})");
  EXPECT_EQ(state["ok"][0]["state"], "reconnecting") << state;

  // The server comes up: the pair connects by itself and carries bytes.
  server.start();
  // The time allows for the pause between connection attempts. The last answer is kept in state,
  // so a failure shows how far the pair got.
  EXPECT_TRUE(eventually(
      [&] { return (state = client.ask(R"({"id":"state","cmd":"vsp_remote_state"})"))["ok"][0]["state"] == "connected"; },
      20s))
      << state;
  UniqueFd link = open_port(session.home.link_dir() / "far");
  write_all(link.get(), "ping");
  // The bytes come out at the master side of the device the server serves, so they went from the
  // link through the service and the server to the far port.
  EXPECT_EQ(read_for(device.master.get(), 4), "ping");
  EXPECT_EQ(file_text(session.saved_pairs), saved_text);  // saved as it was
}

TEST(SavedPairs, TheHostOnStdinSavesToTheSameFile) {
  SessionFolders session;
  {
    // No XDG_CONFIG_HOME: the file is in ~/.config.
    ::unsetenv("XDG_CONFIG_HOME");
    HeadlessHost host(session.home.path());
    host.send(create_line("piped"));
    ASSERT_TRUE(host.answer().has_value());
    host.send(save_line("pty-piped", true));
    auto saved = host.answer();
    ASSERT_TRUE(saved && saved->contains("ok")) << *saved;
    host.end_input();
    // The host has to end before the service starts below, so the file is final when it is read.
    ASSERT_EQ(host.exit_status(), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(session.home.path() / ".config" / "movri-vsp" / "saved-pairs.json"));
  ServiceProcess service(session, {"XDG_CONFIG_HOME="});
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  // The pair was saved by the host and is running in the service, so both kinds of process use one
  // file in one format.
  EXPECT_EQ(saved_by_id(client)["pty-piped"]["running"], true);
  EXPECT_TRUE(fs::is_symlink(session.home.link_dir() / "piped-a"));
}

TEST(SavedPairs, TwoHostsSavingAtOnceBothKeepTheirPairsAndALeftoverTemporaryGoes) {
  SessionFolders session;
  ::unsetenv("XDG_CONFIG_HOME");
  const fs::path file = session.home.path() / ".config" / "movri-vsp" / "saved-pairs.json";
  fs::create_directories(file.parent_path());
  const fs::path leftover = file.string() + ".Ab12Cd";  // a writer killed before its rename
  // Broken JSON on purpose: the leftover must be cleared away, not read as the saved pairs.
  std::ofstream(leftover) << "{\"pairs\":[";

  constexpr int per_host = 10;
  HeadlessHost one(session.home.path());
  HeadlessHost two(session.home.path());
  // Both hosts share one home and so one link folder; the prefixes keep their names apart.
  for (int i = 0; i < per_host; ++i) {
    one.send(create_line("one" + std::to_string(i)));
    two.send(create_line("two" + std::to_string(i)));
  }
  for (int i = 0; i < per_host; ++i) {
    ASSERT_TRUE(one.answer().has_value());
    ASSERT_TRUE(two.answer().has_value());
  }
  // Both at once, each save answered only after the other host may have written.
  for (int i = 0; i < per_host; ++i) {
    // Neither host waits for its answers here, so the saves of both can fall on the same file at
    // the same time.
    one.send(save_line("pty-one" + std::to_string(i), true));
    two.send(save_line("pty-two" + std::to_string(i), true));
  }
  for (int i = 0; i < per_host; ++i) {
    auto from_one = one.answer();
    auto from_two = two.answer();
    ASSERT_TRUE(from_one && from_one->contains("ok")) << (from_one ? from_one->dump() : "no answer");
    ASSERT_TRUE(from_two && from_two->contains("ok")) << (from_two ? from_two->dump() : "no answer");
  }
  Json whole = Json::parse(file_text(file));
  std::set<std::string> ids;
  for (const auto& entry : whole["pairs"]) ids.insert(entry["id"].get<std::string>());
  // All twenty ids have to be there. A host that wrote back only the pairs it knew itself would
  // wipe out the other's and leave ten.
  EXPECT_EQ(ids.size(), 2u * per_host) << file_text(file);
  EXPECT_FALSE(fs::exists(leftover));
  struct stat lock {};
  ASSERT_EQ(::stat((file.string() + ".lock").c_str(), &lock), 0);
  // The lock file stays beside the saved pairs after the writes, and like them it is open to the
  // owner only.
  EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace movri
