// movri-vsp-ctl against the real service (movri-vsp-headless --serve) in a
// private session: pairs made, listed, saved, watched and removed by name.

#include "app/ctl/tests/bash_completion.h"
#include "app/ctl/tests/ctl_session.h"
#include "app/tests/service_process.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>
#include <termios.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

// The tests run the tool through ctl() and check the result from two sides: what the tool prints,
// and what the service says of itself, through list --json or a ServiceClient on its socket.
class CtlServiceTest : public CtlSessionTest<> {
 protected:
  // Fails the test on a non-zero exit but still parses, so output that is not JSON ends the test
  // with an exception.
  Json listed() {
    Finished list = ctl({"list", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    return Json::parse(list.out);
  }
  // The pair named name in list --json.
  Json entry(const std::string& name) {
    for (const Json& pair : listed())
      if (pair["name"] == name) return pair;
    // A JSON null stands for no such pair, which lets a test compare the result with nullptr to
    // show that a pair is gone.
    return nullptr;
  }
  // Asks the service itself, since list --json leaves out a saved pair that does not run. The ids
  // come in the order the service gives them.
  Json saved_ids() {
    ServiceClient client(folders_.socket);
    Json listing = client.ask(R"({"id":1,"cmd":"vsp_saved_pairs"})");
    Json ids = Json::array();
    for (const Json& pair : listing["ok"]["pairs"]) ids.push_back(pair["id"]);
    return ids;
  }
  // A local pair has two links, so callers add -a or -b to its name; a remote or a device pair has
  // one link under the bare name.
  fs::path link(const std::string& name) const { return folders_.home.link_dir() / name; }
};

TEST_F(CtlServiceTest, CreatesListsSavesAndRemovesPairsByName) {
  Finished created = ctl({"create", "demo", "--save"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, link("demo-a").string() + "\n" + link("demo-b").string() + "\n");
  // Without a name the pair is called vsp0, and without --save it is not saved, as its entry shows
  // below.
  EXPECT_EQ(ctl({"create"}).out, link("vsp0-a").string() + "\n" + link("vsp0-b").string() + "\n");
  Finished taken = ctl({"create", "demo"});
  // Status 1 means that a well-formed command was refused or failed; the tests below expect 2 for
  // arguments that are wrong in themselves.
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "movri-vsp-ctl: Not understood: A pair of this name already exists: demo\n");

  ASSERT_EQ(listed().size(), 2u);
  // The whole text is compared, so an additional field fails as well. The remote fields are null
  // for a local pair, and there is no faults field while no faults are set.
  EXPECT_EQ(entry("demo").dump(), Json({{"name", "demo"},
                                   {"id", "pty-demo"},
                                   {"provider", "pty"},
                                   {"port_a", link("demo-a").string()},
                                   {"port_b", link("demo-b").string()},
                                   {"bytes_a_to_b", 0},
                                   {"bytes_b_to_a", 0},
                                   {"remote_state", nullptr},
                                   {"saved", true},
                                   {"kind", "pty"},
                                   {"remote_detail", nullptr}})
                                 .dump());
  EXPECT_EQ(entry("vsp0")["saved"], false);
  Finished table = ctl({"list"});
  // Both names are as wide as the heading NAME, four columns, so two blanks separate it from the
  // next heading, A.
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')).find("NAME  A"), 0u) << table.out;
  EXPECT_NE(table.out.find("demo  " + link("demo-a").string()), std::string::npos) << table.out;

  // Saving and unsaving change the mark alone: demo stays in the list after unsave, now with saved
  // false.
  EXPECT_EQ(ctl({"unsave", "demo"}).status, 0);
  EXPECT_EQ(entry("demo")["saved"], false);
  EXPECT_EQ(ctl({"save", "vsp0"}).status, 0);
  EXPECT_EQ(entry("vsp0")["saved"], true);

  Finished unknown = ctl({"remove", "nosuch"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "movri-vsp-ctl: no pair named nosuch\n");
  // One command takes a name and an id side by side: pty-vsp0 is the id of the pair vsp0.
  Finished removed = ctl({"remove", "demo", "pty-vsp0"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(listed(), Json::array());
  // symlink_status looks at the link itself. Following the link would also report nothing for one
  // left behind that points at a terminal already gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link("demo-a"))));
  // The saved vsp0 went for good: it is no longer saved either.
  EXPECT_EQ(saved_ids(), Json::array());

  // A saved pair that no longer runs (another client removed it) is still forgotten by its name.
  ASSERT_EQ(ctl({"create", "gone", "--save"}).status, 0);
  ServiceClient client(folders_.socket);
  // Removing through the service stops the pair but keeps its saved entry, so unsave has to find
  // the name among the saved pairs and not among the running ones.
  client.ask(R"({"id":1,"cmd":"vsp_remove_pair","args":{"id":"pty-gone"}})");
  Finished forgotten = ctl({"unsave", "gone"});
  EXPECT_EQ(forgotten.status, 0) << forgotten.err;
  EXPECT_EQ(saved_ids(), Json::array());
}

TEST_F(CtlServiceTest, LinesShowsBothSidesAndTheUserSetsASidesOutputsAndSendsABreak) {
  ASSERT_EQ(ctl({"create", "dev"}).status, 0);
  Finished idle = ctl({"lines", "dev"});
  EXPECT_EQ(idle.status, 0) << idle.err;
  // No program has opened either side and no output was set, so every line starts off.
  EXPECT_NE(idle.out.find("A: DTR off, RTS off, break off; reads CTS off, DSR off, DCD off, RI off\n"),
            std::string::npos)
      << idle.out;
  EXPECT_NE(idle.out.find("   settings: "), std::string::npos) << idle.out;

  Finished raised = ctl({"lines", "dev", "--side", "a", "--dtr", "on", "--rts", "on"});
  EXPECT_EQ(raised.status, 0) << raised.err;
  // The outputs cross over as in a null-modem cable: A's RTS arrives as B's CTS, and A's DTR as
  // B's DSR and DCD. Each input that went from off to on counts one change.
  EXPECT_NE(raised.out.find("B: DTR off, RTS off, break off; reads CTS on, DSR on, DCD on, RI off\n"
                            "   changes: CTS 1, DSR 1, DCD 1, RI 0, breaks received 0\n"),
            std::string::npos)
      << raised.out;
  Finished broke = ctl({"lines", "dev", "--side", "b", "--ri", "on", "--break", "100"});
  EXPECT_EQ(broke.status, 0) << broke.err;
  // --ri sets the ring indicator that side B itself reads, while its other counts stay as the
  // command before left them. B sent the break, so its own count of breaks received is still 0.
  EXPECT_NE(broke.out.find("RI on\n   changes: CTS 1, DSR 1, DCD 1, RI 1, breaks received 0"), std::string::npos)
      << broke.out;
  // B's count was just shown to be 0, so this 1 is A's: a break counts at the side that receives
  // it.
  EXPECT_NE(broke.out.find("breaks received 1"), std::string::npos) << broke.out;

  // Each of these fails on its arguments: outputs without a side, a side other than a or b, a
  // value other than on or off, and a break of no length.
  for (auto arguments : std::vector<std::vector<std::string>>{{"lines", "dev", "--dtr", "on"},
                                                              {"lines", "dev", "--side", "c"},
                                                              {"lines", "dev", "--side", "a", "--rts", "yes"},
                                                              {"lines", "dev", "--side", "a", "--break", "0"}}) {
    EXPECT_EQ(ctl(arguments).status, 2) << arguments.back();
  }
}

TEST_F(CtlServiceTest, FaultSetsShowsAndSwitchesOffADirectionsFaults) {
  ASSERT_EQ(ctl({"create", "dev"}).status, 0);
  Finished set = ctl({"fault", "dev", "a_to_b", "--drop", "0.01", "--seed", "7", "--delay", "50", "--jitter", "5"});
  EXPECT_EQ(set.status, 0) << set.err;
  // The report has its own order, delay before drop and the seed last, whatever the order of the
  // options. The counts are 0 because nothing has been sent through the pair yet.
  EXPECT_EQ(set.out,
            "dev\n"
            "  A>B: delay 50 ms \u00b1 5 ms, drop 0.01; seed 7\n"
            "    so far: 0 dropped, 0 flipped, 0 noise bytes in 0 bursts, 0 stalls, 0 delayed, of 0 chunks\n"
            "  B>A: off\n");
  // The faults field appears while a direction has faults and goes again once they are off, so its
  // absence is checked below with contains and not as false.
  EXPECT_EQ(entry("dev")["faults"], true);
  EXPECT_NE(ctl({"list"}).out.find("dev [faults]"), std::string::npos);
  Finished shown = ctl({"fault", "dev"});
  // Showing the faults changes nothing: the text equals what the setting command printed, counts
  // included.
  EXPECT_EQ(shown.out, set.out);
  Finished off = ctl({"fault", "dev", "off"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "dev\n  A>B: off\n  B>A: off\n");
  EXPECT_FALSE(entry("dev").contains("faults"));
  Finished hangup = ctl({"fault", "dev", "b_to_a", "--hangup", "0.5", "--hangup-ms", "100", "--seed", "3"});
  EXPECT_EQ(hangup.status, 0) << hangup.err;
  // Setting b_to_a leaves a_to_b off. The last two counts, hang-ups and bytes lost, were not in
  // the report for drop and delay above.
  EXPECT_EQ(hangup.out,
            "dev\n"
            "  A>B: off\n"
            "  B>A: hangup 0.5 (line down 100 ms); seed 3\n"
            "    so far: 0 dropped, 0 flipped, 0 noise bytes in 0 bursts, 0 stalls, 0 delayed, of 0 chunks; "
            "0 hang-ups, 0 bytes lost on a line down\n");
  ASSERT_EQ(ctl({"fault", "dev", "off"}).status, 0);

  Finished refused = ctl({"fault", "dev", "b_to_a", "--flip", "3"});
  // The 3 is a proper number outside the range 0 to 1, so it is refused with status 1; "lots"
  // below is no number at all and gives status 2.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("flip must be a probability from 0 to 1"), std::string::npos) << refused.err;
  // Wrong in their form: an option without a direction, an unknown direction, a value that is no
  // number, off together with an option, and a negative delay.
  for (auto arguments : std::vector<std::vector<std::string>>{{"fault", "dev", "--drop", "0.1"},
                                                              {"fault", "dev", "sideways"},
                                                              {"fault", "dev", "a_to_b", "--drop", "lots"},
                                                              {"fault", "dev", "off", "--seed", "1"},
                                                              {"fault", "dev", "a_to_b", "--delay", "-5"}}) {
    EXPECT_EQ(ctl(arguments).status, 2) << arguments.back();
  }
}

TEST_F(CtlServiceTest, MonitorShowsLineChangesAndBreaksAsTheirOwnLines) {
  ASSERT_EQ(ctl({"create", "dev"}).status, 0);
  Json pair = entry("dev");
  UniqueFd a = open_port(pair["port_a"].get<std::string>());
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  CtlProcess monitor({MOVRI_CTL, "monitor", "dev"}, environment());
  // Once a chunk shows, the monitor follows the events (bytes sent before it
  // switched the monitor on show nowhere: they are sent again).
  std::optional<std::string> chunk;
  ASSERT_TRUE(eventually([&] {
    write_all(a.get(), "hi");
    // Reading at B in each round takes the bytes out of the pair, so they do not pile up and the
    // next round again reads just its own two.
    EXPECT_EQ(read_for(b.get(), 2), "hi");
    chunk = monitor.stdout_line(200ms);
    return chunk.has_value();
  }, 10s));
  EXPECT_NE(chunk->find(" A>B "), std::string::npos) << *chunk;

  // One command brings about three lines: the DTR change, the break, and the NUL byte that the
  // break delivers as data.
  ASSERT_EQ(ctl({"lines", "dev", "--side", "a", "--dtr", "on", "--break", "10"}).status, 0);
  // The break's NUL is a chunk; the changes are lines of their own.
  std::vector<std::string> changes;
  std::vector<std::string> chunks;
  // The lines are sorted into two groups because the chunk may come before, between or after the
  // changes. The order of the two changes themselves is checked.
  for (int i = 0; i < 3; ++i) {
    auto line = monitor.stdout_line(10s);
    ASSERT_TRUE(line) << i;
    // The search from position 11 passes a blank inside the leading date and time and finds the
    // one that ends them. What remains begins with the direction or the side, such as "A>B 00" or
    // "A DTR on".
    std::string after_time = line->substr(line->find(' ', 11) + 1);
    (after_time.starts_with("A>B ") ? chunks : changes).push_back(after_time);
  }
  // A change is told of the side whose output moved, a break of the side that received it: A
  // raised DTR, and B got A's break.
  EXPECT_EQ(changes, (std::vector<std::string>{"A DTR on", "B break received"}));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks[0].starts_with("A>B 00 ")) << chunks[0];
  monitor.signal(SIGTERM);
  // Being stopped is the normal end of monitor, so a SIGTERM gives status 0 and not 143.
  EXPECT_EQ(monitor.finish(10s).status, 0);
}

TEST_F(CtlServiceTest, SaysTheCoresFailuresInEnglish) {
  // Bound but not listening: a connection to it is refused, and nobody else can take the port meanwhile.
  UniqueFd closed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, so the system picks a free one at bind; getsockname then tells which, in
  // network byte order, hence the ntohs below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(closed.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(closed.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // Makes a pair with run, in a process of its own and outside the service. Its pid is part of the
  // refusal expected for create held.
  CtlProcess holder({MOVRI_CTL, "run", "held"}, environment());
  // The first line it prints shows that the pair exists; without this wait, create held could come
  // first and succeed.
  ASSERT_TRUE(holder.stdout_line(10s));

  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"create", "x", "--remote", "ftp://a"}, "The address must begin with rfc2217:// or tcp://: ftp://a"},
      {{"create", "x", "--remote", "tcp://127.0.0.1:"}, "The port is missing: tcp://127.0.0.1:"},
      {{"create", "x", "--remote", refused},
       "I/O error: Cannot connect to " + refused + ": The server refused the connection"},
      {{"create", "held"},
       "Not understood: Another program holds a pair of this name: held (pid " + std::to_string(holder.pid()) +
           " movri-vsp-ctl)"},
      {{"settings", "pty-x"}, "no pair named pty-x"},
  };
  // The whole of stderr is compared, so nothing may stand before or after the one message.
  for (const auto& [arguments, said] : cases) {
    SCOPED_TRACE(arguments.back());
    Finished failed = ctl(arguments);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "movri-vsp-ctl: " + said + "\n");
  }
  // None of the failed commands left a pair behind, and held is not listed because the service
  // does not own it.
  EXPECT_EQ(listed(), Json::array());
}

TEST_F(CtlServiceTest, RemoveOfASavedPairForgetsItSoThatItDoesNotComeBack) {
  ASSERT_EQ(ctl({"create", "kept", "--save"}).status, 0);
  ASSERT_EQ(ctl({"create", "away", "--save"}).status, 0);
  ServiceClient client(folders_.socket);
  client.ask(R"({"id":1,"cmd":"vsp_remove_pair","args":{"id":"pty-away"}})");
  // Removed past the tool, away is still saved although it no longer runs. This is the state in
  // which remove has to find it by name.
  ASSERT_EQ(saved_ids(), Json::array({"pty-kept", "pty-away"}));
  // One running, one saved that does not run: both are gone for good.
  Finished removed = ctl({"remove", "kept", "away"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(saved_ids(), Json::array());

  service_.signal(SIGTERM);
  // The old service has to be gone before another starts on the same folders.
  ASSERT_EQ(service_.exit_status(), 0);
  ServiceProcess again(folders_);
  ASSERT_TRUE(again.listening()) << again.log();
  // A service brings its saved pairs back when it starts, so an empty list after the restart shows
  // that both were really forgotten.
  EXPECT_EQ(listed(), Json::array());
}

TEST_F(CtlServiceTest, ANameThatIsOnePairsNameAndAnothersIdIsRefusedSayingWhichItCouldMean) {
  ASSERT_EQ(ctl({"create", "b"}).status, 0);
  // A local pair's id is pty- and its name. The pair b therefore has the id pty-b, which is also
  // this pair's name, and this pair's own id is pty-pty-b.
  ASSERT_EQ(ctl({"create", "pty-b", "--save"}).status, 0);
  const std::string ambiguous =
      "movri-vsp-ctl: pty-b could mean 2 pairs: the pair b, whose id it is (say b); "
      "the pair named pty-b (say pty-pty-b)\n";
  const std::vector<std::vector<std::string>> commands{
      {"remove", "pty-b"}, {"save", "pty-b"},     {"unsave", "pty-b"},
      {"pace", "pty-b", "on"}, {"settings", "pty-b"}, {"monitor", "pty-b"}};
  // Every command that takes a pair's name has to refuse alike; one that simply took the first
  // match could remove or change the wrong pair.
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    Finished refused = ctl(command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, ambiguous);
  }
  // The refused commands changed nothing: both pairs still run, pty-b is still saved and b still
  // is not.
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(saved_ids(), Json::array({"pty-pty-b"}));
  EXPECT_EQ(entry("b")["saved"], false);

  // Each said as the refusal says: a name, or the whole id.
  Finished removed = ctl({"remove", "pty-pty-b"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  // The pair of that name is gone, while b, whose id is the same text, is still there for the next
  // command.
  EXPECT_EQ(entry("pty-b"), nullptr);
  EXPECT_EQ(saved_ids(), Json::array());
  // Alone, the pair b is meant by its id as well.
  Finished paced = ctl({"pace", "pty-b", "on"});
  EXPECT_EQ(paced.status, 0) << paced.err;
  EXPECT_EQ(ctl({"remove", "b"}).status, 0);
  EXPECT_EQ(listed(), Json::array());
}

TEST_F(CtlServiceTest, ListsByNameInColumnsThatLineUpWhateverTheScript) {
  // bulk2 before bulk10, letter case aside; é as e and a combining accent (one column);
  // 名字 two columns a character.
  for (std::string name : {"bulk10", "名字", "Bulk3", "e\u0301", "bulk2"}) ASSERT_EQ(ctl({"create", name}).status, 0);
  Finished table = ctl({"list"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::vector<std::string> lines;
  // Splits at the newlines; text after the last one would be dropped, but the table ends with a
  // newline.
  for (std::size_t at = 0, end; (end = table.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(table.out.substr(at, end - at));
  // One line of headings and five pairs.
  ASSERT_EQ(lines.size(), 6u) << table.out;
  // The names' column is as wide as bulk10, and two blanks follow it.
  const std::vector<std::string> starts{"NAME    A", "bulk2   " + link("bulk2-a").string(),
                                        "Bulk3   " + link("Bulk3-a").string(),
                                        "bulk10  " + link("bulk10-a").string(),
                                        "e\u0301       " + link("e\u0301-a").string(),
                                        "名字    " + link("名字-a").string()};
  // Each name takes up eight columns with its blanks: NAME has 4 and four blanks, bulk10 has 6 and
  // two, the accented e has 1 and seven, and 名字 has 4 and four. Counting bytes or code points
  // instead would shift the last two rows.
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
  Json names = Json::array();
  for (const Json& pair : listed()) names.push_back(pair["name"]);
  // Digits compare as numbers, so 2 and 3 come before 10, and Bulk3 stands between the other two
  // despite its capital. The JSON list has the same order as the table.
  EXPECT_EQ(names, Json::array({"bulk2", "Bulk3", "bulk10", "e\u0301", "名字"}));
}

TEST_F(CtlServiceTest, ListSaysWhatARemotePairIsAndWhyItIsReconnecting) {
  DevicePty device;
  fs::create_directory(folders_.home.path() / "ser2net");
  SerialServer server(ServerKind::ser2net_tcp, folders_.home.path() / "ser2net", device.path);
  ASSERT_EQ(ctl({"create", "lab", "--remote", server.address()}).status, 0);
  ASSERT_EQ(ctl({"create", "local"}).status, 0);
  // Without its server the pair stays in the list and tries to connect again, which is the state
  // that the table and the note have to explain.
  server.kill();
  Finished table;
  ASSERT_TRUE(eventually([&] {
    table = ctl({"list"});
    // Waits for the state in the row and for the note after the blank line together, since the
    // checks below read both from this one table.
    return table.out.find("reconnecting") != std::string::npos && table.out.find("\n\nlab: ") != std::string::npos;
  }, 20s)) << table.out;
  // The row begins after the newline in front of "lab ", and reading by blanks drops the padding.
  // The eight cells are the name, its link, the server's address, the kind, two byte counts, the
  // state and whether it is saved.
  std::istringstream row(table.out.substr(table.out.find("\nlab ") + 1));
  std::vector<std::string> cells(8);
  for (auto& cell : cells) row >> cell;
  EXPECT_EQ(cells, (std::vector<std::string>{"lab", link("lab").string(), server.address(), "tcp", "0", "0",
                                             "reconnecting", "no"}));
  // The reason, in English, after the table (and its names for the completion before it).
  std::string note = table.out.substr(table.out.find("\n\nlab: ") + 2);
  EXPECT_EQ(note.rfind("lab: reconnecting: ", 0), 0u) << note;
  EXPECT_NE(note.find("The server"), std::string::npos) << note;
  // An ASCII check finds text left untranslated in another script. The cast matters where char is
  // signed: a byte such as 0xC3 would be negative there and pass as less than 0x80.
  EXPECT_TRUE(std::all_of(note.begin(), note.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << note;
  Json remote = entry("lab");
  // The provider is rfc2217 for a plain tcp address too; it is kind that tells the two apart.
  EXPECT_EQ(remote["provider"], "rfc2217");
  EXPECT_EQ(remote["kind"], "tcp");
  EXPECT_EQ(remote["remote_state"], "reconnecting");
  EXPECT_TRUE(remote["remote_detail"].is_string()) << remote.dump();

  Environment completing = environment();
  // The tool's own folder comes first in PATH, so that the completion runs the program under test
  // when it asks for names.
  completing["PATH"] = fs::path(MOVRI_CTL).parent_path().string() + ":/usr/bin:/bin";
  Finished offered = completions({"movri-vsp-ctl", "remove", ""}, completing);
  // An empty last word offers every pair. The note under the table also begins with lab, yet it
  // must add nothing to the names offered.
  EXPECT_EQ(offered.out, "lab\nlocal\n") << offered.err;
}

TEST_F(CtlServiceTest, CreatesADevicePairListsItAndRemovesItByName) {
  DevicePty device;
  Finished created = ctl({"create", "board", "--device", device.path, "--save"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, link("board").string() + "\n") << "one link: its other side is the device";
  Json pair = entry("board");
  // A device pair's id begins with device- and not with pty-, but the commands still find it by
  // its bare name.
  EXPECT_EQ(pair["id"], "device-board") << pair.dump();
  EXPECT_EQ(pair["provider"], "device");
  EXPECT_EQ(pair["kind"], "device");
  // The far side is the device itself, so port_b is the path given to create and not a link.
  EXPECT_EQ(pair["port_b"], device.path);
  EXPECT_EQ(pair["saved"], true);
  UniqueFd program = open_port(link("board"));
  write_all(program.get(), "ping");
  // What a program writes to the link comes out at the device: the test reads it at the master end
  // of the terminal that plays the device.
  EXPECT_EQ(read_for(device.master.get(), 4), "ping");

  Finished relative = ctl({"create", "other", "--device", "ttyUSB0"});
  // A relative name is refused with status 1 and a message that shows what a usable path looks
  // like, with the text the user gave at its end.
  EXPECT_EQ(relative.status, 1);
  EXPECT_EQ(relative.err, "movri-vsp-ctl: a device pair needs the absolute path of its device, such as /dev/ttyUSB0 "
                          "or a name in /dev/serial/by-id: ttyUSB0\n");

  Finished removed = ctl({"remove", "board"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(listed(), Json::array());
  EXPECT_EQ(saved_ids(), Json::array());
  EXPECT_FALSE(fs::exists(fs::symlink_status(link("board"))));

  Environment completing = environment();
  completing["PATH"] = fs::path(MOVRI_CTL).parent_path().string() + ":/usr/bin:/bin";
  Finished offered = completions({"movri-vsp-ctl", "create", "board", "--d"}, completing);
  // --d is enough to single out --device among the options offered for create.
  EXPECT_EQ(offered.out, "--device\n") << offered.err;
}

TEST_F(CtlServiceTest, ListSaysWhichSavedPairsDidNotComeBackAndASavedPairsFileMovedAside) {
  ASSERT_EQ(ctl({"create", "keep", "--save"}).status, 0);
  service_.signal(SIGTERM);
  ASSERT_EQ(service_.exit_status(), 0);
  // Others may write to the link folder: no pair can be made in it.
  fs::permissions(folders_.home.link_dir(), fs::perms::all);
  {
    // This service lives in a block of its own, so that it has ended before the next one starts on
    // the same folders.
    ServiceProcess refused(folders_);
    ASSERT_TRUE(refused.listening()) << refused.log();
    Finished table = ctl({"list"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The note follows the table after a blank line and names the pair, then the reason, which
    // begins with the link folder that was refused.
    std::string note = "\n\nkeep: saved, but not running: I/O error: link folder " + folders_.home.link_dir().string();
    EXPECT_NE(table.out.find(note), std::string::npos) << table.out;
    Finished json = ctl({"list", "--json"});
    // With --json, stdout stays pure JSON for the program that reads it, here an empty list, and
    // the note goes to stderr instead.
    EXPECT_EQ(json.out, "[]\n");
    EXPECT_EQ(json.err.rfind("movri-vsp-ctl: keep: saved, but not running: I/O error: link folder ", 0), 0u)
        << json.err;
    refused.signal(SIGTERM);
    ASSERT_EQ(refused.exit_status(), 0);
  }
  write_file(folders_.saved_pairs, "not a list of pairs");
  ServiceProcess moved(folders_);
  // A file that cannot be parsed does not keep the service from starting; the user learns of it
  // from list.
  ASSERT_TRUE(moved.listening()) << moved.log();
  Finished table = ctl({"list"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("\n\nthe saved pairs' file " + folders_.saved_pairs.string() + " cannot be read"),
            std::string::npos)
      << table.out;
  // The unreadable file is kept under a new name beside the old one, and the note says where. Only
  // the beginning of the added ending is checked.
  EXPECT_NE(table.out.find("it was moved to " + folders_.saved_pairs.string() + ".unreadable-"), std::string::npos)
      << table.out;
  moved.signal(SIGTERM);
  ASSERT_EQ(moved.exit_status(), 0);

  // One entry that cannot be used is named with its reason; the control character in its name stays escaped.
  write_file(folders_.saved_pairs,
             R"({"pairs":[{"id":"pty-ye\u001bs","provider":"pty","name":"ye\u001bs","address":null,"pacing":"yes",)"
             R"("monitor_capacity":null}]})");
  // The file is valid JSON this time, but its one entry has the text "yes" where pacing needs true
  // or false. Such an entry stays in the file and is reported on its own.
  ServiceProcess bad(folders_);
  ASSERT_TRUE(bad.listening()) << bad.log();
  Finished listed = ctl({"list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Entries are counted from 0. The doubled backslash stands for a single one in the output: the
  // escape is printed as six visible characters, so the control character does not reach the
  // terminal.
  EXPECT_NE(listed.out.find("\n\nsaved entry 0 (\"ye\\u001bs\") cannot be used: \"pacing\" is not true or false; "
                            "it stays in the saved pairs' file as it is\n"),
            std::string::npos)
      << listed.out << bad.log();
}

TEST_F(CtlServiceTest, ShowsEachSidesSettingsAndSwitchesPacing) {
  ASSERT_EQ(ctl({"create", "line"}).status, 0);
  UniqueFd a = open_port(link("line-a"));
  termios settings{};
  // Only side A gets 9600 baud. B is opened below and keeps the speed it has, which makes the baud
  // mismatch expected further down.
  ASSERT_EQ(::tcgetattr(a.get(), &settings), 0);
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  ASSERT_EQ(::tcsetattr(a.get(), TCSANOW, &settings), 0);
  UniqueFd b = open_port(link("line-b"));

  Finished paced = ctl({"pace", "line", "on"});
  EXPECT_EQ(paced.status, 0) << paced.err;
  EXPECT_EQ(paced.out, "pacing on for line\n");
  Finished shown = ctl({"settings", "line"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Takes the first line alone, side A's, because only that side's speed was set here.
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')),
            "A: 9600 baud, data bits not reported, parity not reported, 1 stop bit, no flow control");
  // Pacing was switched on by the command before; settings shows it together with the mismatch,
  // after both sides.
  EXPECT_NE(shown.out.find("\nmismatch: baud\npacing: on\n"), std::string::npos) << shown.out;
  EXPECT_EQ(ctl({"settings", "nosuch"}).status, 1);
}

TEST_F(CtlServiceTest, ShowsARemotePairsLocalProgramBesideWhatTheServerConfirmed) {
  DevicePty device;
  fs::create_directory(folders_.home.path() / "ser2net");
  SerialServer server(ServerKind::ser2net_rfc2217, folders_.home.path() / "ser2net", device.path);
  Finished created = ctl({"create", "lab", "--remote", server.address()});
  ASSERT_EQ(created.status, 0) << created.err;
  Finished waiting = ctl({"settings", "lab"});
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  // No program has opened the link yet, so there is nothing the server could have confirmed.
  EXPECT_NE(waiting.out.find("\nserver confirmed: waiting for the server\n"), std::string::npos) << waiting.out;

  UniqueFd program = open_port(link("lab"));
  termios settings{};
  ASSERT_EQ(::tcgetattr(program.get(), &settings), 0);
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  // The new speed has to travel from the local terminal to the server and back as a confirmation,
  // which is why the check below asks repeatedly.
  ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &settings), 0);
  const std::string side = "115200 baud, data bits not reported, parity not reported, 1 stop bit, no flow control";
  Finished shown;
  EXPECT_TRUE(eventually([&] {
    shown = ctl({"settings", "lab"});
    return shown.out.find("server confirmed: 115200") != std::string::npos;
  }));
  // shown keeps the last answer of the loop. Both lines carry the same settings, so there is no
  // mismatch, and the server refused nothing.
  EXPECT_EQ(shown.out, "local program: " + side + "\nserver confirmed: " + side + "\nmismatch: none\nrefused: none\n");
}

TEST_F(CtlServiceTest, MonitorFollowsTheTrafficUntilStoppedAndLeavesTheMonitorAsFound) {
  ASSERT_EQ(ctl({"create", "watch"}).status, 0);
  UniqueFd a = open_port(link("watch-a"));
  UniqueFd b = open_port(link("watch-b"));
  ServiceClient client(folders_.socket);
  // True while the service has exactly one monitor entry. It is asked past the tool, to see what
  // the tool leaves behind.
  auto monitored = [&] { return client.ask(R"({"id":1,"cmd":"vsp_monitor_status"})")["ok"].size() == 1; };

  struct Case {
    std::vector<std::string> extra;
    std::string line;  // what monitor prints for "hi\n" written at A and "ok\n" at B
  };
  // The first case prints both directions with time, hex and text; the other two are two spellings
  // of the same direction, so they expect the same output.
  for (const Case& test :
       {Case{{}, "B>A 6f 6b 0a |ok.|"}, Case{{"--raw", "b_to_a"}, "ok"}, Case{{"--raw", "b>a"}, "ok"}}) {
    std::vector<std::string> arguments{MOVRI_CTL, "monitor", "watch"};
    arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
    CtlProcess monitor(arguments, environment());
    // Bytes written before the monitor is on would not be shown, so the writing waits until the
    // service reports it.
    ASSERT_TRUE(eventually(monitored));
    write_all(a.get(), "hi\n");
    EXPECT_EQ(read_for(b.get(), 3), "hi\n");
    write_all(b.get(), "ok\n");
    EXPECT_EQ(read_for(a.get(), 3), "ok\n");
    auto first = monitor.stdout_line(5s);
    if (test.extra.empty()) {
      ASSERT_TRUE(first);
      // 68 69 0a are h, i and the newline, which the text column shows as a dot.
      EXPECT_NE(first->find(" A>B 68 69 0a |hi.|"), std::string::npos) << *first;
      auto second = monitor.stdout_line(5s);
      ASSERT_TRUE(second);
      EXPECT_NE(second->find(test.line), std::string::npos) << *second;
    } else {
      // Raw output is the bytes themselves of the one direction asked for. The "hi" written at A
      // before does not appear, and stdout_line takes off the newline of "ok".
      EXPECT_EQ(first, test.line);
    }
    monitor.signal(SIGINT);
    Finished finished = monitor.finish(5s);
    EXPECT_EQ(finished.status, 0) << finished.err;
    // The command switched the monitor on, so it switches it off again at its end; the next case
    // then starts from none.
    EXPECT_TRUE(eventually([&] { return !monitored(); }));
  }

  // A capture kept after a stop is left as it is, with the reason.
  client.ask(R"({"id":2,"cmd":"vsp_monitor_start","args":{"id":"pty-watch"}})");
  // Holding stops the recording but keeps the entry and its capture, which the tool did not make
  // and so must not replace.
  Json held = client.ask(R"({"id":3,"cmd":"vsp_monitor_hold","args":{"id":"pty-watch"}})")["ok"];
  ASSERT_EQ(held["recording"], false) << held.dump();
  Finished refused = ctl({"monitor", "watch"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the traffic monitor of watch was stopped and keeps its capture: save or clear it first"),
            std::string::npos)
      << refused.err;
  // The status is the same as before the refused command: the capture was neither cleared nor
  // started again.
  EXPECT_EQ(client.ask(R"({"id":4,"cmd":"vsp_monitor_status"})")["ok"], Json::array({held}));
}

TEST_F(CtlServiceTest, ServesAPairsSideThatARemotePairReachesAndStopsServingIt) {
  ASSERT_EQ(ctl({"create", "near"}).status, 0);
  // Port 0 lets the system choose a free port, so the test has to read the real one from the
  // output.
  Finished served = ctl({"serve", "near", "--listen", "127.0.0.1:0"});
  ASSERT_EQ(served.status, 0) << served.err;
  const std::string prefix = "side a of near served (RFC 2217) at 127.0.0.1:";
  ASSERT_EQ(served.out.rfind(prefix, 0), 0u) << served.out;
  std::string address = served.out.substr(prefix.size() - std::string("127.0.0.1:").size());
  address = address.substr(0, address.find('\n'));
  // Put together again from its parts, the output has to match to the last character, with the
  // address repeated as one that create --remote takes.
  EXPECT_EQ(served.out, prefix.substr(0, prefix.size() - 10) + address + "\n  rfc2217://" + address + "\n");

  ASSERT_EQ(ctl({"create", "far", "--remote", "rfc2217://" + address}).status, 0);
  auto far = open_port(link("far"));
  auto near_b = open_port(link("near-b"));
  write_all(far.get(), "over the network");
  // The bytes go from far's link over RFC 2217 to side a of near, and from there through the pair
  // to side b.
  EXPECT_EQ(read_for(near_b.get(), 16), "over the network");

  ServiceClient client(folders_.socket);
  Json listing = client.ask(R"({"id":1,"cmd":"vsp_served"})")["ok"];
  ASSERT_EQ(listing.size(), 1u) << listing.dump();
  EXPECT_EQ(listing[0]["id"], "pty-near");
  EXPECT_EQ(listing[0]["address"], address);
  // The one client is the remote pair far, which is still connected.
  EXPECT_EQ(listing[0]["clients"], 1);

  Finished stopped = ctl({"unserve", "near"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "near is no longer served\n");
  Finished again = ctl({"unserve", "near"});
  EXPECT_EQ(again.status, 1);
  // The message names the pair by its id, although the command was given its name.
  EXPECT_EQ(again.err, "movri-vsp-ctl: pty-near is not served\n");
  EXPECT_EQ(client.ask(R"({"id":2,"cmd":"vsp_served"})")["ok"], Json::array());
}

TEST_F(CtlServiceTest, SharesAPairsSidePrintingTheTapsLinkAndRemovesTheTap) {
  ASSERT_EQ(ctl({"create", "dev"}).status, 0);
  Finished shared = ctl({"share", "dev", "--read-only"});
  ASSERT_EQ(shared.status, 0) << shared.err;
  // Without a side, side a is shared. The tap's link is made up of the pair, the side and a
  // number: dev-a-tap1.
  EXPECT_EQ(shared.out, link("dev-a-tap1").string() + "\n");
  auto program_b = open_port(link("dev-b"));
  auto tap = open_port(link("dev-a-tap1"));
  write_all(program_b.get(), "seen by the tap");
  // The tap sits at side a, so it receives what side b sends.
  EXPECT_EQ(read_for(tap.get(), 15), "seen by the tap");

  Finished removed = ctl({"unshare", "dev", "dev-a-tap1"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "tap dev-a-tap1 of dev removed\n");
  // As for a removed pair, the link itself is looked at, so one left dangling would be noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link("dev-a-tap1"))));
  Finished again = ctl({"unshare", "dev", "dev-a-tap1"});
  EXPECT_EQ(again.status, 1);
  // The first unshare took the tap away for good, so a second one is refused, and the message adds
  // which taps the pair has, here none.
  EXPECT_EQ(again.err, "movri-vsp-ctl: Command failed: pty-dev has no tap dev-a-tap1 (it has none)\n");
}

}  // namespace
}  // namespace movri::testing
