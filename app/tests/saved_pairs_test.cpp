// Saved pairs: written whole to the user's configuration, made again under
// their names when the service starts, and reported when that fails.

#include "app/tests/headless_host.h"
#include "app/tests/serial_program.h"
#include "app/tests/service_process.h"
#include "app/vsp/remake_requests.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Runs the service and the headless host as processes on a session's own folders and checks what
// the saved pairs' file holds and what is made again from it. The usual path is to make a pair,
// save it, end the process, start another on the same folders and compare its listing, links and
// file. Other tests write the file themselves before the start. What passes from one run to the
// next lies in those folders, so the SessionFolders object has to outlive both processes. Command
// lines are built as JSON text, and the listing is looked up by pair id.
std::string create_line(std::string_view name) {
  return R"({"id":"create","cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":")" + std::string(name) +
         R"("}}})";
}

// The same command saves and forgets, depending on the flag. A test that sends many at once passes
// its own request id to tell the answers apart.
std::string save_line(std::string_view id, bool saved, std::string_view request_id = "save") {
  return Json({{"id", request_id}, {"cmd", "vsp_save_pair"}, {"args", {{"id", id}, {"saved", saved}}}}).dump();
}

// A file that is missing or cannot be opened gives an empty string, so comparing with the expected
// text also shows that the file is there.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The saved pairs' folder as the service makes it, whatever the umask: only the user's.
void make_saved_pairs_folder(const fs::path& folder) {
  // The folder has to exist before its mode is set, and chmod, unlike the creation, is not
  // narrowed by the umask.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
}

// Folder and file get the modes the service accepts, 0700 and 0600. A test that wants a refusal
// loosens them afterwards.
void write_saved(const SessionFolders& session, const std::string& text) {
  make_saved_pairs_folder(session.saved_pairs.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the whole text is
  // written before a service can start and read it.
  std::ofstream(session.saved_pairs) << text;
  ::chmod(session.saved_pairs.c_str(), 0600);
}

// The id of a process that has ended.
pid_t ended_pid() {
  // The child leaves through _exit, which runs no exit handlers and flushes no buffers that it
  // shares in copy with the test process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for by now. Until then it would remain as a zombie, and its id would
  // still look like that of a living process.
  return child;
}

// Falls back to 65534 where the user database has no entry of that name.
uid_t nobody_uid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

// The saved pairs' listing, its entries by id.
std::map<std::string, Json> saved_by_id(ServiceClient& client, Json* whole = nullptr) {
  // The caller's copy is the whole answer, so the file's path, its problem and its bad entries are
  // read under "ok".
  Json listing = client.ask(R"({"id":"saved","cmd":"vsp_saved_pairs"})");
  if (whole) *whole = listing;
  std::map<std::string, Json> entries;
  // Keyed by id, so the map's size counts different ids. Looking up an id that is missing adds a
  // null entry, which makes a check of its members fail instead of throwing.
  for (const auto& entry : listing["ok"]["pairs"]) entries[entry["id"].get<std::string>()] = entry;
  return entries;
}

// Two pairs are made, but just one is still saved when the first service ends. The second service
// has to bring back that one alone, with the settings it had last.
TEST(SavedPairs, ComeBackUnderTheirLinksAsTheyWere) {
  SessionFolders session;
  fs::path link_a = session.home.link_dir() / "keep-a", link_b = session.home.link_dir() / "keep-b";
  {
    // The inner scope keeps the two services apart: the first has ended and taken its links with
    // it before the second starts.
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    for (auto name : {"keep", "drop"}) ASSERT_TRUE(client.ask(create_line(name)).contains("ok"));
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(client.ask(save_line("pty-keep", true)).dump(),
              R"({"id":"save","ok":{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":false,)"
              R"("monitor_capacity":null,"running":true,"failure":null}})");
    // Later changes of a saved pair are saved with it.
    ASSERT_TRUE(client.ask(R"({"id":1,"cmd":"vsp_set_pacing","args":{"id":"pty-keep","on":true}})").contains("ok"));
    // The capacity given here is what the file later holds as monitor_capacity.
    ASSERT_TRUE(client.ask(R"({"id":2,"cmd":"vsp_monitor_start","args":{"id":"pty-keep","capacity":65536}})").contains("ok"));
    // Saved and forgotten again: not saved.
    ASSERT_TRUE(client.ask(save_line("pty-drop", true)).contains("ok"));
    // Forgetting answers with null, since there is no saved entry left to describe.
    EXPECT_EQ(client.ask(save_line("pty-drop", false)).dump(), R"({"id":"save","ok":null})");
    EXPECT_EQ(client.ask(save_line("pty-none", true)).dump(), R"({"id":"save","error":"端口对不存在: pty-none"})");

    struct stat file{};
    ASSERT_EQ(::stat(session.saved_pairs.c_str(), &file), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0600.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    // The file holds the pair's definition. Members such as running and failure describe the
    // present service and appear in the listing alone.
    EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(),
              R"({"pairs":[{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":true,"monitor_capacity":65536}]})");

    service.signal(SIGTERM);
    ASSERT_EQ(service.exit_status(), 0);
    // symlink_status looks at the link itself; a plain exists would follow it and report a
    // dangling link as gone. With the link gone, the one found later must be the second service's
    // work.
    ASSERT_FALSE(fs::exists(fs::symlink_status(link_a)));
  }

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  Json listing;
  auto saved = saved_by_id(client, &listing);
  EXPECT_EQ(listing["ok"]["file"], session.saved_pairs.string());
  EXPECT_TRUE(listing["ok"]["problem"].is_null());
  // Exactly one entry: the pair that was saved and then forgotten must not return.
  ASSERT_EQ(saved.size(), 1u) << listing;
  EXPECT_EQ(saved["pty-keep"]["running"], true);
  EXPECT_TRUE(saved["pty-keep"]["failure"].is_null());
  Json pairs = client.ask(R"({"id":3,"cmd":"vsp_list_pairs"})")["ok"];
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0]["port_a"], link_a.string());
  EXPECT_EQ(pairs[0]["port_b"], link_b.string());
  EXPECT_EQ(client.ask(R"({"id":4,"cmd":"vsp_serial_state"})")["ok"][0]["pacing"], true);
  // The monitor returns with its capacity but empty: the sequence numbers start at 0 again, as
  // recorded bytes are not part of what is saved.
  EXPECT_EQ(client.ask(R"({"id":5,"cmd":"vsp_monitor_status"})")["ok"].dump(),
            R"([{"id":"pty-keep","capacity":65536,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":true}])");
  // Bytes sent through the links show that the pair works, which the listing alone would not.
  UniqueFd a = open_port(link_a), b = open_port(link_b);
  write_all(a.get(), "back");
  EXPECT_EQ(read_for(b.get(), 4), "back");

  // Held, the monitor records no more: the pair is saved with it off.
  ASSERT_TRUE(client.ask(R"({"id":6,"cmd":"vsp_monitor_hold","args":{"id":"pty-keep"}})").contains("ok"));
  // Holding clears the capacity in the file at once, while the pacing set earlier stays as it was.
  EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(),
            R"({"pairs":[{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":true,"monitor_capacity":null}]})");
}

// The command's name doubles as the request id, which is enough where requests are sent one at a
// time.
std::string ask_line(std::string_view command, const Json& args) {
  return Json({{"id", command}, {"cmd", command}, {"args", args}}).dump();
}

// Makes three taps and removes the first, so the saved names have a gap in their numbers that the
// restart must preserve.
TEST(SavedPairs, ItsTapsComeBackWithItUnderTheirNames) {
  SessionFolders session;
  const fs::path folder = session.home.link_dir();
  // The one text is expected both after the last change in the first run and after the restart in
  // the second.
  const std::string saved_text =
      R"({"pairs":[{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":false,"monitor_capacity":null,)"
      R"("taps":[{"id":"keep-a-tap2","side":"a","read_only":false},{"id":"keep-b-tap1","side":"b","read_only":true}]}]})";
  {
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    ASSERT_TRUE(client.ask(create_line("keep")).contains("ok"));
    ASSERT_TRUE(client.ask(save_line("pty-keep", true)).contains("ok"));
    // Taps made and removed after the pair was saved are saved with it.
    for (const Json& args : {Json{{"id", "pty-keep"}, {"side", "a"}}, Json{{"id", "pty-keep"}, {"side", "a"}},
                             Json{{"id", "pty-keep"}, {"side", "b"}, {"read_only", true}}})
      ASSERT_TRUE(client.ask(ask_line("vsp_share", args)).contains("ok"));
    // With keep-a-tap1 gone, the remaining tap of side a is still keep-a-tap2. Numbering the taps
    // afresh on the way back would turn it into tap1 and break the link a program uses.
    ASSERT_TRUE(client.ask(ask_line("vsp_unshare", {{"id", "pty-keep"}, {"tap", "keep-a-tap1"}})).contains("ok"));
    EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(), saved_text);
    // The listing's members keep their places; the taps come last.
    Json entry = saved_by_id(client)["pty-keep"];
    // Looking members up by name would not show their order, so the keys are gathered in the order
    // they are listed.
    std::vector<std::string> members;
    for (const auto& [key, value] : entry.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"id", "provider", "name", "address", "pacing", "monitor_capacity",
                                                 "running", "failure", "taps"}));
    service.signal(SIGTERM);
    ASSERT_EQ(service.exit_status(), 0);
    ASSERT_FALSE(fs::exists(fs::symlink_status(folder / "keep-a-tap2")));
  }

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  EXPECT_TRUE(saved_by_id(client)["pty-keep"]["failure"].is_null());
  Json taps = client.ask(ask_line("vsp_taps", Json::object()))["ok"];
  // Asserted before the indexing below, which relies on both taps being there in the order they
  // were saved.
  ASSERT_EQ(taps.size(), 2u) << taps;
  EXPECT_EQ(taps[0]["id"], "keep-a-tap2");
  EXPECT_EQ(taps[0]["side"], "a");
  EXPECT_EQ(taps[0]["read_only"], false);
  EXPECT_EQ(taps[0]["link"], (folder / "keep-a-tap2").string());
  EXPECT_EQ(taps[1]["id"], "keep-b-tap1");
  EXPECT_EQ(taps[1]["read_only"], true);
  UniqueFd b = open_port(folder / "keep-b"), tap = open_port(folder / "keep-a-tap2");
  // A tap on side a receives what side b sends, and as it is not read-only, what is written to it
  // travels to b.
  write_all(b.get(), "to a");
  EXPECT_EQ(read_for(tap.get(), 4), "to a");
  write_all(tap.get(), "from the tap");
  EXPECT_EQ(read_for(b.get(), 12), "from the tap");
  EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(), saved_text);  // saved as it was
}

// A tap's name read back from the file is made only as its pair would name a
// tap, in the link folder; the others still come back.
TEST(SavedPairs, ASavedTapUnderANameItsPairWouldNotGiveIsNotMadeAndStaysSaved) {
  SessionFolders session;
  // The first tap's name steps out of the link folder with "../"; the second is a name the pair
  // could have given itself.
  const std::string saved_text =
      R"({"pairs":[{"id":"pty-keep","provider":"pty","name":"keep","address":null,"pacing":false,"monitor_capacity":null,)"
      R"("taps":[{"id":"../keep-a-tap1","side":"a","read_only":false},{"id":"keep-b-tap1","side":"b","read_only":false}]}]})";
  write_saved(session, saved_text);
  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  auto saved = saved_by_id(client);
  // Running and failure are not opposites: the pair is up, and the failure tells about the one tap
  // that is missing from it.
  EXPECT_EQ(saved["pty-keep"]["running"], true);
  EXPECT_EQ(saved["pty-keep"]["failure"],
            "its tap ../keep-a-tap1 was not made again: 命令执行失败: ../keep-a-tap1 is not a tap name of side a of "
            "pty-keep (keep-a-tap1 to keep-a-tap64)");
  Json taps = client.ask(ask_line("vsp_taps", Json::object()))["ok"];
  ASSERT_EQ(taps.size(), 1u) << taps;
  EXPECT_EQ(taps[0]["id"], "keep-b-tap1");
  // This is where "../keep-a-tap1" leads when taken from the link folder, so nothing may have been
  // made there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(session.home.link_dir().parent_path() / "keep-a-tap1")));
  // The file keeps the refused tap's entry too, because starting up does not rewrite what it could
  // not use.
  EXPECT_EQ(file_text(session.saved_pairs), saved_text);
}

// Kills the service three times amid a stream of saves. After each kill the file must parse and
// must hold the pairs whose saves were answered.
TEST(SavedPairs, TheFileIsWholeWhenTheServiceIsKilledWhileSaving) {
  SessionFolders session;
  constexpr int pair_count = 12;
  // Declared outside the loop, so a pair acknowledged in the first round must still be in the file
  // after the later kills.
  std::set<std::string> acknowledged;  // saves answered before a kill
  for (int round = 0; round < 3; ++round) {
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    // The pairs saved in earlier rounds are back; the others are made now.
    for (int i = 0; i < pair_count; ++i)
      client.send(create_line("p" + std::to_string(i)));
    // An answer is required, but not "ok": from the second round on, some of these names already
    // belong to pairs that came back.
    for (int i = 0; i < pair_count; ++i) ASSERT_TRUE(client.answer().has_value());
    // Saves and pacing switches, each a new file, sent without waiting; the kill comes amid them.
    for (int turn = 0; turn < 20; ++turn)
      for (int i = 0; i < pair_count; ++i) {
        std::string id = "pty-p" + std::to_string(i);
        // The pair's id serves as the request id, so the answer itself tells which save was
        // acknowledged.
        client.send(save_line(id, true, id));
        // On in even turns and off in odd ones, so a pair's setting differs from the turn before.
        client.send(Json({{"id", "pacing"}, {"cmd", "vsp_set_pacing"}, {"args", {{"id", id}, {"on", turn % 2 == 0}}}}).dump());
      }
    // A round sends 20 x 12 x 2 = 480 requests, and the kill follows after 30, 70 or 110 answers,
    // at a different depth in the stream each time.
    for (int answered = 0; answered < 30 + round * 40;) {
      auto answer = client.answer();
      ASSERT_TRUE(answer.has_value());
      ASSERT_TRUE(answer->contains("ok")) << *answer;
      // Noted once the answer has arrived. A save without an answer may or may not have reached
      // the file, and either is accepted.
      if ((*answer)["id"] != "pacing") acknowledged.insert((*answer)["id"].get<std::string>());
      ++answered;
    }
    service.signal(SIGKILL);
    // A process ended by a signal is reported as 128 plus its number, here 137, which shows that
    // the service did not exit by itself beforehand.
    ASSERT_EQ(service.exit_status(), 128 + SIGKILL);

    // The last argument turns exceptions off: broken text gives a discarded value, and the message
    // can then show what the file held.
    Json whole = Json::parse(file_text(session.saved_pairs), nullptr, false);
    ASSERT_FALSE(whole.is_discarded()) << "round " << round << ": " << file_text(session.saved_pairs);
    std::set<std::string> in_file;
    for (const auto& entry : whole["pairs"]) in_file.insert(entry["id"].get<std::string>());
    // Checked in one direction, since the file may also hold pairs whose saves were written but
    // not yet answered.
    for (const auto& id : acknowledged) EXPECT_TRUE(in_file.contains(id)) << id << " was saved, round " << round;
  }

  // Every saved pair comes back under its links, and a serial program talks through one.
  ServiceProcess service(session);
  // The killed service had no chance to remove its links, so this one also has to cope with
  // leftovers under the same names.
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
  // Sent without waiting, so that the other end is read while the bytes are being written. Two
  // answers are then due, and both must be ok, whichever comes first.
  program.send("write " + a + " 1000");
  EXPECT_EQ(program.request("read " + b + " 1000"), "ok");
  EXPECT_EQ(program.answer(), "ok");
}

TEST(SavedPairs, AnUnreadableFileIsKeptAsideAndReported) {
  SessionFolders session;
  // The text breaks off inside a string, as after a write that was cut short.
  const std::string corrupt = R"({"pairs":[{"id":"pty-half)";
  write_saved(session, corrupt);

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  Json listing;
  EXPECT_TRUE(saved_by_id(client, &listing).empty());
  std::string problem = listing["ok"]["problem"];
  // Just the start of the message is fixed here; the ending of the new file's name is taken from
  // the message itself further down.
  std::string expected_start = "the saved pairs' file " + session.saved_pairs.string() +
                               " cannot be read (it is not valid JSON); it was moved to " +
                               session.saved_pairs.string() + ".unreadable-";
  EXPECT_TRUE(problem.starts_with(expected_start)) << problem;
  EXPECT_TRUE(service.logged(problem)) << service.log();
  // Cuts the path out of the message: it begins 10 characters on, the length of " moved to ", and
  // ends before " and no pair". Rewording either phrase breaks this line.
  fs::path aside = problem.substr(problem.find(" moved to ") + 10, problem.find(" and no pair") - problem.find(" moved to ") - 10);
  EXPECT_EQ(file_text(aside), corrupt);

  // The service works, and saves afresh without touching what was set aside.
  ASSERT_TRUE(client.ask(create_line("new")).contains("ok"));
  ASSERT_TRUE(client.ask(save_line("pty-new", true)).contains("ok"));
  EXPECT_EQ(saved_by_id(client).size(), 1u);
  // The new save went to the original name, so the file set aside still has its broken text.
  EXPECT_EQ(file_text(aside), corrupt);
}

// The folder opened to other users is the one for links, not the one with the saved pairs, so the
// file is read as usual and the failure comes when the pair is made.
TEST(SavedPairs, APairThatCannotBeMadeStaysSavedWithItsReason) {
  SessionFolders session;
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
  // The entry is listed although no pair runs, which is how a user can see the reason and still
  // forget it.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved["pty-local"]["running"], false);
  EXPECT_EQ(saved["pty-local"]["failure"], "IO 错误: link folder " + session.home.link_dir().string() +
                                               " refused: other users may write to it (mode 0777)");
  // The log is searched for the start of the message alone; the full wording has been compared in
  // the listing above.
  EXPECT_TRUE(service.logged("the saved pair pty-local was not made again: IO 错误: link folder")) << service.log();
  EXPECT_EQ(file_text(session.saved_pairs), saved_text);  // still saved, untouched
}

// A remote pair's links and listing must not depend on its server. The pair is made while the
// server is down and has to connect later without a further command.
TEST(SavedPairs, ARemotePairWhoseServerIsDownComesBackAtOnceAndConnectsWhenTheServerDoes) {
  SessionFolders session;
  DevicePty device;
  fs::create_directory(session.home.path() / "server");
  // Constructed first because the saved text needs its address, which stays in use when the server
  // is started again below.
  SerialServer server(ServerKind::ser2net_rfc2217, session.home.path() / "server", device.path);
  server.kill();  // down while the service starts
  const std::string address = server.address();
  // The remote pair stands before the local one, so a start-up that waited for the server would
  // hold back the second pair as well.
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
  // The lambda stores each listing in saved, so the checks below look at the one that ended the
  // wait.
  EXPECT_TRUE(eventually([&] { return (saved = saved_by_id(client))["rfc2217-far"]["running"] == true; }, 3s));
  // Counted from before the service was launched, so starting, listening and making both pairs
  // share the 4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "start-up waits for no server";
  EXPECT_EQ(saved["pty-near"]["running"], true);
  // A server that does not answer is a state of the connection, not a reason for the pair not to
  // be made.
  EXPECT_TRUE(saved["rfc2217-far"]["failure"].is_null()) << saved["rfc2217-far"];
  EXPECT_TRUE(fs::is_symlink(session.home.link_dir() / "far")) << "its program finds its link at once";
  Json state = client.ask(R"({"id":"state","cmd":"vsp_remote_state"})");
  EXPECT_EQ(state["ok"][0]["state"], "reconnecting") << state;

  // The server comes up: the pair connects by itself and carries bytes.
  server.start();
  // The wait is longer than elsewhere because the pair connects at its own next attempt, not at
  // the moment the server appears.
  EXPECT_TRUE(eventually(
      [&] { return (state = client.ask(R"({"id":"state","cmd":"vsp_remote_state"})"))["ok"][0]["state"] == "connected"; },
      20s))
      << state;
  UniqueFd link = open_port(session.home.link_dir() / "far");
  write_all(link.get(), "ping");
  // Read at the device behind the server, so the bytes have passed through the link, the
  // connection and the server.
  EXPECT_EQ(read_for(device.master.get(), 4), "ping");
  EXPECT_EQ(file_text(session.saved_pairs), saved_text);  // saved as it was
}

// Follows a device pair through save, exit and restart, with a pseudo-terminal in the place of the
// serial device.
TEST(SavedPairs, ADevicePairComesBackWithTheServiceInFrontOfItsDevice) {
  SessionFolders session;
  DevicePty device;
  const fs::path link = session.home.link_dir() / "board";
  // The device's path is saved as the address. The text serves for both runs, so the restart may
  // change nothing in it.
  const std::string saved_text = R"({"pairs":[{"id":"device-board","provider":"device","name":"board","address":")" +
                                 device.path + R"(","pacing":false,"monitor_capacity":null}]})";
  {
    ServiceProcess service(session);
    ASSERT_TRUE(service.listening()) << service.log();
    ServiceClient client(session.socket);
    Json made = client.ask(Json({{"id", "create"},
                                 {"cmd", "vsp_create_pair"},
                                 {"args", {{"command", {{"provider", "device"}, {"name", "board"}, {"address", device.path}}}}}})
                               .dump());
    // The id is the provider and the name joined by a hyphen; the save below and the saved text
    // rely on it.
    ASSERT_EQ(made["ok"]["id"], "device-board") << made;
    EXPECT_EQ(client.ask(save_line("device-board", true))["ok"]["running"], true);
    EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(), saved_text);
    service.signal(SIGTERM);
    ASSERT_EQ(service.exit_status(), 0);
    ASSERT_FALSE(fs::exists(fs::symlink_status(link)));
  }

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  auto saved = saved_by_id(client);
  EXPECT_EQ(saved["device-board"]["running"], true) << saved["device-board"];
  EXPECT_TRUE(saved["device-board"]["failure"].is_null()) << saved["device-board"];
  Json pairs = client.ask(R"({"id":1,"cmd":"vsp_list_pairs"})")["ok"];
  ASSERT_EQ(pairs.size(), 1u) << pairs;
  EXPECT_EQ(pairs[0]["port_a"], link.string());
  // The second port is the device's own path. A device pair makes one link, where a pty pair like
  // the ones above makes two.
  EXPECT_EQ(pairs[0]["port_b"], device.path);
  EXPECT_EQ(client.ask(R"({"id":2,"cmd":"vsp_device_states"})")["ok"][0]["state"], "present");
  UniqueFd program = open_port(link);
  write_all(program.get(), "back");
  // Read from the master side, which is where bytes sent to the device come out.
  EXPECT_EQ(read_for(device.master.get(), 4), "back");
  EXPECT_EQ(Json::parse(file_text(session.saved_pairs)).dump(), saved_text);  // saved as it was
}

// The window's "Keep after closing" hands its pairs to the service by the
// steps their definitions make: a device pair's makes it again in front of its device.
TEST(SavedPairs, ADevicePairHandedToTheServiceIsMadeThereAgainFromItsDefinition) {
  SessionFolders session;
  DevicePty device;
  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  // The true given here is the pacing, which the last check finds again in the service.
  PairDefinition definition{ProviderKind::device, std::string("board"), device.path, true, std::nullopt};
  // Sent in the order given, each after the one before was answered. The first refusal ends the
  // test, because the checks below need the whole sequence.
  for (auto& step : remake_requests("device-board", definition)) {
    Json done = client.ask(Json({{"id", step.command}, {"cmd", step.command}, {"args", step.args}}).dump());
    ASSERT_TRUE(done.contains("ok")) << done;
  }
  Json pairs = client.ask(R"({"id":1,"cmd":"vsp_list_pairs"})")["ok"];
  ASSERT_EQ(pairs.size(), 1u) << pairs;
  // The pair must have the same id in the service as it had before, so that whoever held it can go
  // on using it.
  EXPECT_EQ(pairs[0]["id"], "device-board");
  EXPECT_EQ(pairs[0]["port_a"], (session.home.link_dir() / "board").string());
  EXPECT_EQ(pairs[0]["port_b"], device.path);
  EXPECT_EQ(client.ask(R"({"id":2,"cmd":"vsp_serial_state"})")["ok"][0]["pacing"], true);
}

TEST(SavedPairs, TheHostOnStdinSavesToTheSameFile) {
  SessionFolders session;
  {
    // No XDG_CONFIG_HOME: the file is in ~/.config.
    ::unsetenv("XDG_CONFIG_HOME");
    // The first run is a host fed through its standard input, and a service then starts on what it
    // saved.
    HeadlessHost host(session.home.path());
    host.send(create_line("piped"));
    ASSERT_TRUE(host.answer().has_value());
    host.send(save_line("pty-piped", true));
    auto saved = host.answer();
    ASSERT_TRUE(saved && saved->contains("ok")) << *saved;
    // Closing the input is what ends this host; no signal is needed, and the exit status must be
    // 0.
    host.end_input();
    ASSERT_EQ(host.exit_status(), 0);
  }
  // The path is spelled out because session.saved_pairs need not point to the place used without
  // the variable.
  EXPECT_TRUE(fs::is_regular_file(session.home.path() / ".config" / "movri-vsp" / "saved-pairs.json"));
  ServiceProcess service(session, {"XDG_CONFIG_HOME="});
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  // The pair runs in a service that was not told of it by any command, so it came from the file
  // the host wrote.
  EXPECT_EQ(saved_by_id(client)["pty-piped"]["running"], true);
  EXPECT_TRUE(fs::is_symlink(session.home.link_dir() / "piped-a"));
}

TEST(SavedPairs, TwoHostsSavingAtOnceBothKeepTheirPairsAndALeftoverTemporaryGoes) {
  SessionFolders session;
  ::unsetenv("XDG_CONFIG_HOME");
  const fs::path file = session.home.path() / ".config" / "movri-vsp" / "saved-pairs.json";
  make_saved_pairs_folder(file.parent_path());
  // A writer killed before its rename.
  const fs::path leftover = file.parent_path() / (".saved-pairs.json.tmp-" + std::to_string(ended_pid()) + "-Ab12Cd");
  // Unfinished JSON under the name of a process that has ended, so it can neither be in use nor be
  // mistaken for a complete list.
  std::ofstream(leftover) << "{\"pairs\":[";

  constexpr int per_host = 10;
  // Two processes on one home, and so on one file and one lock.
  HeadlessHost one(session.home.path());
  HeadlessHost two(session.home.path());
  for (int i = 0; i < per_host; ++i) {
    one.send(create_line("one" + std::to_string(i)));
    two.send(create_line("two" + std::to_string(i)));
  }
  for (int i = 0; i < per_host; ++i) {
    // The pairs of both hosts exist before the first save goes out, so the saves overlap with each
    // other and not with the making of pairs.
    ASSERT_TRUE(one.answer().has_value());
    ASSERT_TRUE(two.answer().has_value());
  }
  // Both at once, each save answered only after the other host may have written.
  for (int i = 0; i < per_host; ++i) {
    // Each save rewrites the whole list. If a host wrote back a list it had read before the
    // other's save, that save would be lost.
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
  // 10 pairs from each host make 20 different ids; one lost update would leave fewer.
  EXPECT_EQ(ids.size(), 2u * per_host) << file_text(file);
  EXPECT_FALSE(fs::exists(leftover));
  struct stat lock {};
  ASSERT_EQ(::stat((file.string() + ".lock").c_str(), &lock), 0);
  // The lock file stays after the saves, and like the list it must be closed to other users.
  EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

// What a saved pairs' file lists is made only when the file, its folder and
// its lock are the user's own, a regular file in a real folder that nobody
// else may change; anything else is reported, left as it is and never written.
TEST(SavedPairs, AFileFolderOrLockThatIsNotTheUsersOwnIsNeverTrustedNorWritten) {
  // A valid list with one pair, so if the service read it despite the refusal, that pair would
  // show up as running.
  const std::string planted =
      R"({"pairs":[{"id":"pty-planted","provider":"pty","name":"planted","address":null,"pacing":false,"monitor_capacity":null}]})";
  const std::string nobody = std::to_string(nobody_uid());
  // A row starts from a valid file and changes one thing about it or its surroundings, then names
  // what is refused and why.
  struct Case {
    const char* what;
    // Set where the row changes an owner or makes a device node, which an ordinary user may not
    // do.
    bool needs_root;
    std::function<void(const fs::path& file)> plant;
    std::string refused;  // "file", "folder" or "lock"
    std::string reason;
  };
  // For rows that put something else in the file's place. The maker is captured by value because
  // the returned lambda is called long after this one has returned.
  auto replace_with = [](const std::function<void(const fs::path&)>& make) {
    return [make](const fs::path& file) {
      fs::remove(file);
      make(file);
    };
  };
  const std::vector<Case> cases = {
      {"a FIFO", false, replace_with([](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }), "file",
       "it is not a regular file"},
      {"a folder", false, replace_with([](const fs::path& file) { fs::create_directory(file); }), "file",
       "it is not a regular file"},
      {"a symbolic link to a file of pairs", false,
       [](const fs::path& file) {
         // The target is still the valid list, moved out of the folder, so the link itself is the
         // one ground for refusal.
         fs::rename(file, file.parent_path().parent_path() / "elsewhere.json");
         fs::create_symlink(file.parent_path().parent_path() / "elsewhere.json", file);
       },
       "file", "it is a symbolic link"},
      {"a file others may write to", false, [](const fs::path& file) { ::chmod(file.c_str(), 0666); }, "file",
       "other users may write to it (mode 0666)"},
      {"a file its group may write to", false, [](const fs::path& file) { ::chmod(file.c_str(), 0620); }, "file",
       "other users may write to it (mode 0620)"},
      {"a folder others may write to", false, [](const fs::path& file) { ::chmod(file.parent_path().c_str(), 0777); },
       "folder", "other users may write to it (mode 0777)"},
      {"a folder that is a symbolic link", false,
       [](const fs::path& file) {
         // The real folder moves aside with its contents, and the file remains reachable under its
         // old path through the link.
         fs::path real = file.parent_path().string() + ".real";
         fs::rename(file.parent_path(), real);
         fs::create_directory_symlink(real, file.parent_path());
       },
       "folder", "it is a symbolic link"},
      {"a device", true, replace_with([](const fs::path& file) { ::mknod(file.c_str(), S_IFCHR | 0600, ::makedev(1, 5)); }),
       "file", "it is not a regular file"},
      {"a file of another user", true, [](const fs::path& file) { ::chown(file.c_str(), nobody_uid(), -1); }, "file",
       "it belongs to another user (uid " + nobody + ")"},
      {"a folder and a file of another user, anyone's to write", true,
       [](const fs::path& file) {
         ::chown(file.parent_path().c_str(), nobody_uid(), -1);
         ::chown(file.c_str(), nobody_uid(), -1);
         ::chmod(file.c_str(), 0666);
       },
       "folder", "it belongs to another user (uid " + nobody + ")"},
      {"a lock of another user", true,
       [](const fs::path& file) {
         fs::path lock = file.string() + ".lock";
         // The braces matter: with parentheses this statement would declare a variable named lock
         // instead of creating the empty file.
         std::ofstream{lock};
         ::chown(lock.c_str(), nobody_uid(), -1);
       },
       "lock", "it belongs to another user (uid " + nobody + ")"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // A skipped row is printed, so a run without root does not look as if it had covered them.
    if (row.needs_root && ::geteuid() != 0) {
      std::printf("not tried without root: %s\n", row.what);
      continue;
    }
    // An ASSERT returns from the function it stands in. Inside this lambda it ends the current row
    // alone, and the remaining rows still run on folders of their own.
    [&] {
      SessionFolders session;
      write_saved(session, planted);
      const fs::path& file = session.saved_pairs;
      row.plant(file);
      // Taken after planting and without following links, to compare with what lies there once the
      // service has tried to save.
      const auto kind = fs::symlink_status(file).type();

      ServiceProcess service(session);
      // In the FIFO row this also shows that start-up does not hang: an ordinary open for reading
      // would wait there for a writer.
      ASSERT_TRUE(service.listening()) << service.log();
      ServiceClient client(session.socket);
      Json listing;
      auto saved = saved_by_id(client, &listing);
      ASSERT_TRUE(client.ask(create_line("mine")).contains("ok"));
      // The user's own pair can be made, but saving it has to be refused, since that would write
      // to the refused place.
      Json answer = client.ask(save_line("pty-mine", true));
      std::string running = client.ask(R"({"id":"list","cmd":"vsp_list_pairs"})")["ok"].dump();

      std::string problem;
      // Stays empty for a lock, which is handled apart below: a refused lock prevents saving but
      // not reading.
      if (row.refused == "file")
        problem = "the saved pairs' file " + file.string() + " is refused: " + row.reason +
                  "; it is left as it is and nothing is saved until it is mended";
      else if (row.refused == "folder")
        problem = "the saved pairs' folder " + file.parent_path().string() + " is refused: " + row.reason +
                  "; nothing in it is read or written until it is mended";
      if (problem.empty()) {
        // The file itself is the user's own: its pairs come back, but nothing is saved through that lock.
        EXPECT_TRUE(listing["ok"]["problem"].is_null()) << listing;
        EXPECT_EQ(saved["pty-planted"]["running"], true) << listing;
        // The listing shows no problem in this row, so the refusal of the lock first appears in
        // the answer to a save.
        EXPECT_EQ(answer["error"], "cannot save pairs: the saved pairs' lock " + file.string() + ".lock is refused: " +
                                       row.reason);
      } else {
        EXPECT_EQ(listing["ok"]["problem"], problem);
        EXPECT_TRUE(service.logged(problem)) << service.log();
        EXPECT_TRUE(saved.empty()) << listing;
        // An empty listing would not rule out that the pair was made, so the running pairs are
        // searched for its name too.
        EXPECT_EQ(running.find("planted"), std::string::npos) << running;
        // The save gives the same reason as the listing, so the user reads one explanation in both
        // places.
        EXPECT_EQ(answer["error"], "cannot save pairs: " + problem);
      }
      // A save that renamed a new file over this path would have turned the link, FIFO or device
      // into a regular file.
      EXPECT_EQ(fs::symlink_status(file).type(), kind);
      // This check follows links, so the text behind a symbolic link is compared as well. A FIFO
      // is passed over, as reading it would block.
      if (fs::is_regular_file(file)) {
        EXPECT_EQ(file_text(file), planted);
      }
    }();
  }
}

TEST(SavedPairs, AFileLargerThanAnySavedListIsMovedAsideUnread) {
  SessionFolders session;
  // Valid, but padded past the 1 MiB a saved list is allowed.
  const std::string padded =
      R"({"pairs":[{"id":"pty-big","provider":"pty","name":"big","address":null,"pacing":false,"monitor_capacity":null}]})" +
      std::string((1 << 20) + 1, ' ');
  // Spaces after the value are allowed in JSON, so size is the one thing wrong. The padding alone
  // is 1,048,577 bytes, one more than 1 MiB.
  write_saved(session, padded);

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  Json listing;
  EXPECT_TRUE(saved_by_id(client, &listing).empty()) << listing;
  std::string problem = listing["ok"]["problem"];
  std::string expected_start = "the saved pairs' file " + session.saved_pairs.string() +
                               " cannot be read (it is larger than 1 MiB); it was moved to " +
                               session.saved_pairs.string() + ".unreadable-";
  EXPECT_TRUE(problem.starts_with(expected_start)) << problem;
  EXPECT_TRUE(service.logged(problem)) << service.log();
  fs::path aside = problem.substr(problem.find(" moved to ") + 10, problem.find(" and no pair") - problem.find(" moved to ") - 10);
  // The full size shows that the file was moved whole and not cut down to the limit.
  EXPECT_EQ(fs::file_size(aside), padded.size());
  // The pair in the oversized file is valid and would run if its contents had been used.
  EXPECT_EQ(client.ask(R"({"id":"list","cmd":"vsp_list_pairs"})")["ok"].size(), 0u);
}

// A save replaces the file through a temporary of its own: files of the
// user's beside it stay, and only a temporary whose writer has ended goes.
TEST(SavedPairs, ASaveRemovesOnlyTheTemporaryAnEndedWriterLeft) {
  SessionFolders session;
  const fs::path folder = session.home.path() / ".config" / "movri-vsp";
  make_saved_pairs_folder(folder);
  const std::string ended = std::to_string(ended_pid());
  // Near misses of a temporary's name. In turn they lack the leading dot and the process id, name
  // a living process, have an extra ending, have five characters at the end instead of six, and
  // have no digits for the process id.
  const std::vector<std::string> kept = {
      "saved-pairs.json.backup",
      "saved-pairs.json.Ab12Cd",
      ".saved-pairs.json.tmp-" + std::to_string(::getpid()) + "-Ab12Cd",  // its writer still runs
      ".saved-pairs.json.tmp-" + ended + "-Ab12Cd.old",
      ".saved-pairs.json.tmp-" + ended + "-Ab12C",
      ".saved-pairs.json.tmp--Ab12Cd",
  };
  // The one name that fits in full: leading dot, the id of an ended process and six characters.
  const std::string left_behind = ".saved-pairs.json.tmp-" + ended + "-Ab12Cd";
  // The text "mine" makes it visible if a file was replaced or emptied and not just whether its
  // name survived.
  for (const auto& name : kept) std::ofstream(folder / name) << "mine";
  std::ofstream(folder / left_behind) << "{\"pairs\":[";

  ::unsetenv("XDG_CONFIG_HOME");
  HeadlessHost host(session.home.path());
  host.send(create_line("kept"));
  ASSERT_TRUE(host.answer().has_value());
  host.send(save_line("pty-kept", true));
  auto saved = host.answer();
  ASSERT_TRUE(saved && saved->contains("ok")) << (saved ? saved->dump() : "no answer");

  for (const auto& name : kept) EXPECT_EQ(file_text(folder / name), "mine") << name;
  EXPECT_FALSE(fs::exists(folder / left_behind));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  // 6 files kept plus the list and its lock make 8, so the temporary of this very save must be
  // gone too.
  EXPECT_EQ(names.size(), kept.size() + 2) << "the file and its lock, nothing else";
}

// One entry that cannot be used costs only itself: it is reported with its
// place and name, kept in the file as it is, and the others come back.
TEST(SavedPairs, BadEntriesAreReportedOneByOneAndKeptWhileTheGoodOnesComeBack) {
  SessionFolders session;
  // The good entries are the first and the last of nine, so a reader that gave up at a bad one
  // would miss the last.
  const Json file = Json::parse(R"({"pairs":[
    {"id":"pty-good","provider":"pty","name":"good","address":null,"pacing":true,"monitor_capacity":null},
    {"id":"pty-yes","provider":"pty","name":"yes","address":null,"pacing":"yes","monitor_capacity":null},
    42,
    {"id":"pty-big","provider":"pty","name":"big","address":null,"pacing":false,"monitor_capacity":"64k"},
    {"id":"pty-other","provider":"pty","name":"mismatch","address":null,"pacing":false,"monitor_capacity":null},
    {"id":"rfc2217-far","provider":"rfc2217","name":"far","address":null,"pacing":false,"monitor_capacity":null},
    {"provider":"pty","name":"noid","pacing":false},
    {"id":"pty-near","provider":"pty","name":"near","address":"rfc2217://127.0.0.1:9","pacing":false,"monitor_capacity":null},
    {"id":"pty-fine","provider":"pty","name":"fine","address":null,"pacing":false,"monitor_capacity":65536}
  ]})");
  write_saved(session, file.dump());

  ServiceProcess service(session);
  ASSERT_TRUE(service.listening()) << service.log();
  ServiceClient client(session.socket);
  Json listing;
  auto saved = saved_by_id(client, &listing);
  // The file as a whole is fine, so the problem member stays null and the faults are listed one by
  // one under bad_entries.
  EXPECT_TRUE(listing["ok"]["problem"].is_null()) << listing;
  EXPECT_EQ(saved.size(), 2u) << listing;
  EXPECT_EQ(saved["pty-good"]["running"], true);
  EXPECT_EQ(saved["pty-fine"]["running"], true);
  EXPECT_EQ(client.ask(R"({"id":"list","cmd":"vsp_list_pairs"})")["ok"].size(), 2u);
  // The index counts from 0 over all entries of the file, good ones included. An id or name that
  // cannot be read is null, as for the plain number 42, which has neither.
  const Json expected = Json::parse(R"([
    {"index":1,"id":"pty-yes","name":"yes","reason":"\"pacing\" is not true or false"},
    {"index":2,"id":null,"name":null,"reason":"it is not an object"},
    {"index":3,"id":"pty-big","name":"big","reason":"\"monitor_capacity\" is neither a whole number of bytes nor null"},
    {"index":4,"id":"pty-other","name":"mismatch","reason":"\"id\" is not \"pty-mismatch\", the id its provider and name make"},
    {"index":5,"id":"rfc2217-far","name":"far","reason":"\"address\" is missing: a remote pair needs one"},
    {"index":6,"id":null,"name":"noid","reason":"\"id\" is missing"},
    {"index":7,"id":"pty-near","name":"near","reason":"\"address\" is set, but a pty pair has none"}
  ])");
  EXPECT_EQ(listing["ok"]["bad_entries"], expected) << listing;
  // An entry with a name is logged by index and name; the number at index 2 has none and is logged
  // by index alone.
  EXPECT_TRUE(service.logged("the saved pair at index 1 (\"yes\") in " + session.saved_pairs.string() +
                             " cannot be used: \"pacing\" is not true or false; it stays in the file as it is"))
      << service.log();
  EXPECT_TRUE(service.logged("the saved pair at index 2 in " + session.saved_pairs.string() +
                             " cannot be used: it is not an object; it stays in the file as it is"))
      << service.log();

  // A later save keeps every bad entry, as it was and where it was.
  ASSERT_TRUE(client.ask(create_line("later")).contains("ok"));
  ASSERT_TRUE(client.ask(save_line("pty-later", true)).contains("ok"));
  Json written = Json::parse(file_text(session.saved_pairs))["pairs"];
  // The nine entries of the original file and the new one after them.
  ASSERT_EQ(written.size(), 10u) << written;
  for (int index = 0; index < 9; ++index) EXPECT_EQ(written[index], file["pairs"][index]) << index;
  EXPECT_EQ(written[9]["id"], "pty-later");
  EXPECT_EQ(saved_by_id(client, &listing).size(), 3u);
  EXPECT_EQ(listing["ok"]["bad_entries"], expected);

  // Saving a pair of a bad entry's id replaces that entry; forgetting an id removes its bad entry too.
  ASSERT_TRUE(client.ask(create_line("yes")).contains("ok"));
  // The bad entry at index 1 goes and the new one is added at the end, so the count stays at 10.
  ASSERT_TRUE(client.ask(save_line("pty-yes", true)).contains("ok"));
  // No pair of this id was ever made here, yet forgetting it works, because the id is also looked
  // for among the bad entries.
  EXPECT_EQ(client.ask(save_line("pty-big", false)).dump(), R"({"id":"save","ok":null})");
  // Called for the refreshed listing; the map it returns is not needed.
  saved_by_id(client, &listing);
  Json left = Json::array();
  for (const auto& entry : listing["ok"]["bad_entries"]) left.push_back(entry["name"]);
  EXPECT_EQ(left.dump(), R"([null,"mismatch","far","noid","near"])");
  // The number 42 was at index 2 and moves up to 1, since the entry before it is gone. The index
  // follows the file as it is now.
  EXPECT_EQ(listing["ok"]["bad_entries"][0]["index"], 1);
  written = Json::parse(file_text(session.saved_pairs))["pairs"];
  // 10 entries, less the forgotten pty-big, leave 9, with pty-yes last at index 8.
  ASSERT_EQ(written.size(), 9u) << written;
  EXPECT_EQ(written[8]["id"], "pty-yes");
  // The value comes from the newly made pair; nothing of the old entry's "yes" is carried over.
  EXPECT_EQ(written[8]["pacing"], false);
}

}  // namespace
}  // namespace movri
