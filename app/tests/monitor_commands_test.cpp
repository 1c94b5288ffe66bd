// The vsp_monitor_ commands through the dispatcher, and the "vsp:traffic"
// event they switch on, with real pairs.

#include "app/tests/command_test_support.h"
#include "base/base64.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <map>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

// Drives the traffic monitor commands through the application's own dispatcher against real
// pseudo-terminal pairs, and checks both the answers and the events that recording gives rise to.
// The fixture holds one application per test with its recorded events. Tests reach it through run,
// which keeps an error as a result, or ok, which throws on one, and traffic picks the monitor's
// events out of the record. A test makes a pair, opens its ports, starts the monitor and then
// moves bytes, reading them at the far side before it looks at the capture. Recording and events
// run beside the test, so what should appear is polled for, and what should not is given time to
// show.
struct MonitorCommandsTest : ::testing::Test {
  TempHome home;
  RecordedEvents events;
  // Members are built in this order and destroyed in reverse, so the home is in place before the
  // application exists, and the event record it was given outlives it.
  Application application{events};

  MonitorCommandsTest() { application.start(); }

  // Hands an error back as a result, so this is the one to use where a refusal is the expected
  // answer.
  CommandResult run(std::string_view name, Json args = Json::object()) {
    return call(application.dispatcher(), name, std::move(args));
  }
  // Throws instead of asserting, because a fatal gtest assertion may only stand in a function that
  // returns void. The exception ends the test and carries the command's name and error text into
  // the report.
  Json ok(std::string_view name, Json args = Json::object()) {
    auto result = run(name, args);
    if (!result) throw std::runtime_error(std::string(name) + ": " + result.error());
    return result.value();
  }

  // The "vsp:traffic" events so far, each with its time.
  std::vector<RecordedEvents::Event> traffic() {
    std::vector<RecordedEvents::Event> found;
    // No list can hold more than SIZE_MAX events, so the wait can never be satisfied, and with a
    // zero timeout it comes down to a snapshot of what has arrived.
    for (auto& event : events.wait_beyond(SIZE_MAX, 0ms))
      if (event.name == "vsp:traffic") found.push_back(event);
    return found;
  }
};

// Puts both outcomes into one string so that a table can hold either. A result without a value
// reads "null" and an error is its bare text, while a JSON string would keep its quotes, so the
// two don't blur.
std::string answer_of(const CommandResult& result) { return result.ok() ? result.value().dump() : result.error(); }

TEST_F(MonitorCommandsTest, AnswersAndErrorTexts) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "m"}}}});
  auto args_error = [](std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid argument '" + std::string(key) + "' for command " + std::string(command) + ": " + std::string(reason);
  };
  const std::string range = "monitor capacity must be between 4096 and 16777216 bytes";
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"vsp_monitor_status", {}, "[]"},
      {"vsp_monitor_read", {{"id", "pty-m"}}, "the traffic monitor of pty-m is off"},
      {"vsp_monitor_save", {{"id", "pty-m"}, {"format", "text"}}, "the traffic monitor of pty-m is off"},
      {"vsp_monitor_stop", {{"id", "pty-m"}}, "null"},
      {"vsp_monitor_hold", {{"id", "pty-m"}}, "the traffic monitor of pty-m is off"},
      {"vsp_monitor_hold", {}, args_error("vsp_monitor_hold", "id", "required key 'id' is missing")},
      {"vsp_monitor_start", {}, args_error("vsp_monitor_start", "id", "required key 'id' is missing")},
      {"vsp_monitor_start", {{"id", 3}}, args_error("vsp_monitor_start", "id", "expected a string, got number")},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", "big"}},
       args_error("vsp_monitor_start", "capacity", "expected an integer or null, got string")},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", 4096.5}},
       args_error("vsp_monitor_start", "capacity", "expected an integer or null, got number")},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", 4095}}, range},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", -1}}, range},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", 1ll << 40}}, range},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", 18446744073709551615ull}},
       args_error("vsp_monitor_start", "capacity", "the number is too large")},
      {"vsp_monitor_start", {{"id", "pty-x"}}, "端口对不存在: pty-x"},
      {"vsp_monitor_stop", {{"id", "pty-x"}}, "端口对不存在: pty-x"},
      {"vsp_monitor_hold", {{"id", "pty-x"}}, "端口对不存在: pty-x"},
      {"vsp_monitor_read", {{"id", "pty-x"}}, "端口对不存在: pty-x"},
      {"vsp_monitor_save", {{"id", "pty-x"}, {"format", "raw"}}, "端口对不存在: pty-x"},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", nullptr}},
       R"({"id":"pty-m","capacity":1048576,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":true})"},
      {"vsp_monitor_start", {{"id", "pty-m"}, {"capacity", 4096}},
       R"({"id":"pty-m","capacity":4096,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":true})"},
      {"vsp_monitor_status", {},
       R"([{"id":"pty-m","capacity":4096,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":true}])"},
      {"vsp_monitor_read", {{"id", "pty-m"}},
       R"({"id":"pty-m","capacity":4096,"first_seq":0,"next_seq":0,"dropped_bytes":0,"chunks":[],"more":false})"},
      {"vsp_monitor_read", {{"id", "pty-m"}, {"from", -1}},
       args_error("vsp_monitor_read", "from", "a sequence number is never negative")},
      {"vsp_monitor_read", {{"id", "pty-m"}, {"max_bytes", 0}},
       args_error("vsp_monitor_read", "max_bytes", "must be between 1 and 1048576")},
      {"vsp_monitor_read", {{"id", "pty-m"}, {"max_bytes", 1048577}},
       args_error("vsp_monitor_read", "max_bytes", "must be between 1 and 1048576")},
      {"vsp_monitor_save", {{"id", "pty-m"}}, args_error("vsp_monitor_save", "format", "required key 'format' is missing")},
      {"vsp_monitor_save", {{"id", "pty-m"}, {"format", "hex"}},
       args_error("vsp_monitor_save", "format", R"(unknown capture format 'hex': use "text", "raw" or "twin")")},
      {"vsp_monitor_save", {{"id", "pty-m"}, {"format", "raw"}, {"from", "0"}},
       args_error("vsp_monitor_save", "from", "expected an integer or null, got string")},
      {"vsp_monitor_save", {{"id", "pty-m"}, {"format", "raw"}},
       "nothing to save: the traffic monitor of pty-m holds no traffic"},
      {"vsp_monitor_save", {{"id", "pty-m"}, {"format", "text"}, {"from", 5}},
       "nothing to save: the traffic monitor of pty-m holds no traffic from 5 on"},
      {"vsp_monitor_hold", {{"id", "pty-m"}},
       R"({"id":"pty-m","capacity":4096,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":false})"},
      {"vsp_monitor_status", {},
       R"([{"id":"pty-m","capacity":4096,"first_seq":0,"next_seq":0,"dropped_bytes":0,"recording":false}])"},
      {"vsp_monitor_read", {{"id", "pty-m"}},
       R"({"id":"pty-m","capacity":4096,"first_seq":0,"next_seq":0,"dropped_bytes":0,"chunks":[],"more":false})"},
      {"vsp_monitor_stop", {{"id", "pty-m"}}, "null"},
      {"vsp_monitor_status", {}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_of(run(c.command, c.args)), c.answer) << c.command << " " << c.args.dump();
}

// Opened in binary and read through the stream buffer, so zero bytes, carriage returns and line
// ends are compared as they were written.
std::string file_contents(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

// Stopping from the window holds the capture: it stays to read and save,
// nothing more is added to it, and only the next start empties it.
TEST_F(MonitorCommandsTest, AHeldCaptureStaysToReadAndSaveUntilTheNextStart) {
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "held"}}}});
  UniqueFd a = open_port(pair["port_a"].get<std::string>());
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  ok("vsp_monitor_start", {{"id", "pty-held"}, {"capacity", 4096}});
  std::string all_bytes;
  for (int value = 0; value < 256; ++value) all_bytes.push_back(static_cast<char>(value));
  const std::vector<std::pair<std::string, std::string>> exchange = {{"a_to_b", "AT+HOLD\r"}, {"b_to_a", all_bytes}};
  for (const auto& [dir, bytes] : exchange) {
    bool a_sends = dir == "a_to_b";
    write_all((a_sends ? a : b).get(), bytes);
    ASSERT_EQ(read_for((a_sends ? b : a).get(), bytes.size()), bytes);
  }
  auto joined = [](const Json& chunks) {
    std::vector<std::pair<std::string, std::string>> turns;
    for (const auto& chunk : chunks) {
      if (turns.empty() || turns.back().first != chunk["dir"]) turns.push_back({chunk["dir"], ""});
      turns.back().second += *base64_decode(chunk["data"].get<std::string>());
    }
    return turns;
  };
  ASSERT_TRUE(eventually([&] { return joined(ok("vsp_monitor_read", {{"id", "pty-held"}})["chunks"]) == exchange; }));

  Json held = ok("vsp_monitor_hold", {{"id", "pty-held"}});
  EXPECT_EQ(held["recording"], false);
  EXPECT_EQ(ok("vsp_monitor_hold", {{"id", "pty-held"}}), held) << "holding again changes nothing";
  std::uint64_t next_seq = held["next_seq"];
  // Bytes still cross the pair; none of them is recorded.
  write_all(a.get(), "after");
  ASSERT_EQ(read_for(b.get(), 5), "after");
  ASSERT_TRUE(bridge_threads_asleep());  // done with them
  Json kept = ok("vsp_monitor_read", {{"id", "pty-held"}});
  EXPECT_EQ(joined(kept["chunks"]), exchange);
  EXPECT_EQ(kept["next_seq"], next_seq);
  EXPECT_EQ(ok("vsp_monitor_status"), Json::parse("[" + held.dump() + "]"));

  // The events carried the whole capture, then stopped with the recording.
  auto evented = [&] {
    Json chunks = Json::array();
    for (auto& event : traffic())
      for (auto& slice : event.payload)
        for (auto& chunk : slice["chunks"]) chunks.push_back(chunk);
    return chunks;
  };
  ASSERT_TRUE(eventually([&] { return joined(evented()) == exchange; }));
  std::size_t events_held = traffic().size();
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(traffic().size(), events_held);

  Json raw = ok("vsp_monitor_save", {{"id", "pty-held"}, {"format", "raw"}});
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(file_contents(raw[0].get<std::string>()), exchange[0].second);
  EXPECT_EQ(file_contents(raw[1].get<std::string>()), exchange[1].second);

  // The next start begins empty, numbering on; what comes then is recorded.
  Json started = ok("vsp_monitor_start", {{"id", "pty-held"}, {"capacity", 8192}});
  EXPECT_EQ(started, Json::parse(R"({"id":"pty-held","capacity":8192,"first_seq":)" + std::to_string(next_seq) +
                                 R"(,"next_seq":)" + std::to_string(next_seq) +
                                 R"(,"dropped_bytes":0,"recording":true})"));
  EXPECT_EQ(ok("vsp_monitor_read", {{"id", "pty-held"}})["chunks"], Json::array());
  EXPECT_EQ(answer_of(run("vsp_monitor_save", {{"id", "pty-held"}, {"format", "text"}})),
            "nothing to save: the traffic monitor of pty-held holds no traffic");
  write_all(b.get(), "again");
  ASSERT_EQ(read_for(a.get(), 5), "again");
  ASSERT_TRUE(eventually([&] {
    return joined(ok("vsp_monitor_read", {{"id", "pty-held"}})["chunks"]) ==
           std::vector<std::pair<std::string, std::string>>{{"b_to_a", "again"}};
  }));
  EXPECT_EQ(ok("vsp_monitor_read", {{"id", "pty-held"}})["chunks"][0]["seq"], next_seq);

  // Held, then stopped: the ring is gone.
  ok("vsp_monitor_hold", {{"id", "pty-held"}});
  ok("vsp_monitor_stop", {{"id", "pty-held"}});
  EXPECT_EQ(answer_of(run("vsp_monitor_read", {{"id", "pty-held"}})), "the traffic monitor of pty-held is off");
}

// Writes and reads as fast as it can at one side until stopped or the side goes away.
class Pump {
 public:
  // The descriptor is borrowed and must stay open until the pump is destroyed. It is made
  // non-blocking because a write into a full terminal, or a read from an empty one, would
  // otherwise sleep without looking at stop_, and the join in the destructor could wait forever.
  explicit Pump(int fd) : thread_([this, fd] {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      std::string block(4096, 'p');
      char sink[4096];
      while (!stop_) {
        // EAGAIN only means that the buffer is full, or below that nothing is waiting, so the loop
        // goes round again. Another error, as when the pair has been removed, ends the thread.
        if (::write(fd, block.data(), block.size()) < 0 && errno != EAGAIN) break;
        if (::read(fd, sink, sizeof sink) < 0 && errno != EAGAIN) break;
      }
    }) {}
  ~Pump() {
    // The flag has to be set before the join, or the loop would have no reason to end while its
    // side still works.
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ so that it is initialised first: the thread starts during construction
  // and reads the flag at once.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(MonitorCommandsTest, TrafficEventsAreBoundedAndFollowEachPair) {
  Json busy = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "busy"}}}});
  Json quiet = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "quiet"}}}});
  UniqueFd busy_a = open_port(busy["port_a"].get<std::string>());
  UniqueFd busy_b = open_port(busy["port_b"].get<std::string>());
  UniqueFd quiet_a = open_port(quiet["port_a"].get<std::string>());
  UniqueFd quiet_b = open_port(quiet["port_b"].get<std::string>());
  ASSERT_TRUE(traffic().empty());

  ok("vsp_monitor_start", {{"id", "pty-busy"}, {"capacity", 16 << 20}});
  ok("vsp_monitor_start", {{"id", "pty-quiet"}});
  // Both ways at full speed on one pair; a numbered exchange on the other.
  auto pump_a = std::make_unique<Pump>(busy_a.get());
  auto pump_b = std::make_unique<Pump>(busy_b.get());
  std::string quiet_sent;
  for (int i = 0; i < 20; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    write_all(quiet_a.get(), line);
    ASSERT_EQ(read_for(quiet_b.get(), line.size()), line);
    quiet_sent += line;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(eventually([&] {
    bool filled = false;
    std::size_t quiet_bytes = 0;
    for (auto& event : traffic())
      for (auto& slice : event.payload) {
        // More than an event carries was waiting: it said so, or skipped to the newest.
        filled = filled || (slice["id"] == "pty-busy" && (slice["more"] == true || slice["skipped_bytes"] != 0));
        if (slice["id"] == "pty-quiet")
          for (auto& chunk : slice["chunks"]) quiet_bytes += base64_decode(chunk["data"].get<std::string>())->size();
      }
    return filled && quiet_bytes == quiet_sent.size();
  })) << "full speed never filled an event, or the exchange never showed whole";

  auto seen = traffic();
  ASSERT_GE(seen.size(), 5u);
  std::map<std::string, std::uint64_t> next_seq;
  std::string quiet_seen;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(seen[i].at - seen[i - 1].at, 95ms) << "more than ten events a second";
    }
    for (const auto& slice : seen[i].payload) {
      std::string id = slice["id"];
      ASSERT_FALSE(slice["chunks"].empty()) << "a slice without new chunks";
      std::size_t bytes = 0;
      for (const auto& chunk : slice["chunks"]) {
        std::uint64_t seq = chunk["seq"];
        if (next_seq.contains(id)) {
          EXPECT_GE(seq, next_seq[id]) << id << ": a chunk sent twice";
          if (id == "pty-quiet") {
            EXPECT_EQ(seq, next_seq[id]) << "a gap with nothing dropped";
          }
        }
        next_seq[id] = seq + 1;
        auto data = base64_decode(chunk["data"].get<std::string>());
        ASSERT_TRUE(data);
        bytes += data->size();
        if (id == "pty-quiet") quiet_seen += *data;
      }
      EXPECT_LE(bytes, 65536u) << id;
    }
  }
  EXPECT_EQ(quiet_seen, quiet_sent);

  // Removed while its traffic flows: answered at once, and after the event
  // that may already be on its way, no event names it.
  auto before_removal = std::chrono::steady_clock::now();
  ok("vsp_remove_pair", {{"id", "pty-busy"}});
  auto removed = std::chrono::steady_clock::now();
  EXPECT_LT(removed - before_removal, 1s);
  pump_a.reset();
  pump_b.reset();
  std::size_t events_before = traffic().size();
  for (std::size_t i = 1; i <= 8; ++i) {
    write_all(quiet_a.get(), "after\n");
    ASSERT_EQ(read_for(quiet_b.get(), 6), "after\n");
    ASSERT_TRUE(eventually([&] { return traffic().size() >= events_before + i; }));  // an event carried it
  }
  auto after = traffic();
  ASSERT_GE(after.size(), events_before + 3);
  for (std::size_t i = events_before + 1; i < after.size(); ++i)
    for (const auto& slice : after[i].payload) EXPECT_NE(slice["id"], "pty-busy");
  EXPECT_EQ(ok("vsp_monitor_status").size(), 1u);

  // No pair monitored: no event, whatever moves.
  ok("vsp_monitor_stop", {{"id", "pty-quiet"}});
  std::this_thread::sleep_for(150ms);  // an event already on its way
  std::size_t events_at_stop = traffic().size();
  for (int i = 0; i < 4; ++i) {
    write_all(quiet_a.get(), "unseen");
    ASSERT_EQ(read_for(quiet_b.get(), 6), "unseen");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(traffic().size(), events_at_stop);

  // And on again, events come back.
  ok("vsp_monitor_start", {{"id", "pty-quiet"}});
  write_all(quiet_a.get(), "back");
  ASSERT_EQ(read_for(quiet_b.get(), 4), "back");
  ASSERT_TRUE(eventually([&] { return traffic().size() > events_at_stop; }));
  auto last = traffic().back().payload;
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(base64_decode(last[0]["chunks"][0]["data"].get<std::string>()), "back");
}

// After a burst larger than an event carries, the events catch up with the
// newest bytes at once and say what they left out, which vsp_monitor_read
// still gives.
TEST_F(MonitorCommandsTest, AnEventBehindSkipsToTheNewestBytes) {
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "burst"}}}});
  UniqueFd a = open_port(pair["port_a"].get<std::string>());
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  ok("vsp_monitor_start", {{"id", "pty-burst"}, {"capacity", 16 << 20}});
  // As large as the monitor's capacity, so the whole burst can still be in the ring when the
  // skipped parts are read back.
  constexpr std::size_t total = 16 << 20;
  // Writes from a thread of its own, because a terminal buffers far less than 16 MiB and the write
  // would block unless the other side is read meanwhile.
  std::thread writer([&] {
    std::string block(1 << 16, 'b');
    for (std::size_t sent = 0; sent < total; sent += block.size()) write_all(a.get(), block);
  });
  std::size_t received = read_for(b.get(), total, 20s).size();
  // Joined before the received size is asserted: a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  writer.join();
  ASSERT_EQ(received, total);
  std::uint64_t last_seq = ok("vsp_monitor_status")[0]["next_seq"].get<std::uint64_t>() - 1;

  auto caught_up = [&] {
    for (auto& event : traffic())
      for (auto& slice : event.payload)
        if (slice["chunks"].back()["seq"] == last_seq) return true;
    return false;
  };
  // The time is too short to succeed without skipping: 16 MiB in slices of 65536 bytes is 256
  // events, which at ten a second would take over 25 seconds.
  EXPECT_TRUE(eventually(caught_up, 1500ms)) << "the events still trail the burst";

  // Bytes the events said they left out, bytes they brought, and the chunk number expected next.
  // Together they follow the stream from its first byte.
  std::uint64_t skipped = 0, carried = 0, next = 0;
  for (auto& event : traffic())
    for (auto& slice : event.payload) {
      // The order of the keys is checked as well: id comes first and bytes_before last.
      ASSERT_EQ(slice.items().begin().key(), "id");
      std::string last_key;
      for (auto& item : slice.items()) last_key = item.key();
      EXPECT_EQ(last_key, "bytes_before");
      std::uint64_t first = slice["chunks"][0]["seq"];
      if (slice["skipped_bytes"] == 0) EXPECT_EQ(first, next) << "a gap with nothing skipped";
      // With next at 10 and a slice starting at 15, the read from 10 has to give chunks 10 to 14,
      // whose sizes add up to skipped_bytes. Chunks from 15 on are the slice's own and are left
      // out of the sum. One read gives at most 1 MiB, so the sums are compared only if it reached
      // chunk 14.
      if (first > next) {
        // What was skipped is still there to read, byte for byte as counted.
        Json gap = ok("vsp_monitor_read", {{"id", "pty-burst"}, {"from", next}, {"max_bytes", 1048576}});
        std::uint64_t gap_bytes = 0;
        for (auto& chunk : gap["chunks"])
          if (chunk["seq"] < first) gap_bytes += base64_decode(chunk["data"].get<std::string>())->size();
        if (gap["chunks"].back()["seq"] >= first - 1) EXPECT_EQ(gap_bytes, slice["skipped_bytes"]);
      }
      skipped += slice["skipped_bytes"].get<std::uint64_t>();
      // The slice's own skip is added before the comparison and its own chunks after it. If 65536
      // bytes were carried and the next slice skips 1000000, that slice starts at byte 1065536.
      EXPECT_EQ(slice["bytes_before"], skipped + carried) << "where the slice starts in the stream";
      for (auto& chunk : slice["chunks"]) carried += base64_decode(chunk["data"].get<std::string>())->size();
      next = slice["chunks"].back()["seq"].get<std::uint64_t>() + 1;
    }
  EXPECT_GT(skipped, 0u);
  // Each byte of the burst is counted once, either as carried or as skipped.
  EXPECT_EQ(skipped + carried, total);
}

// With nobody to take them, no traffic events are made; once someone listens,
// the next one carries what was not sent yet.
TEST_F(MonitorCommandsTest, NoTrafficEventIsMadeWhileNobodyListens) {
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "alone"}}}});
  UniqueFd a = open_port(pair["port_a"].get<std::string>());
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  events.listening = false;
  ok("vsp_monitor_start", {{"id", "pty-alone"}});
  write_all(a.get(), "unheard ");
  ASSERT_EQ(read_for(b.get(), 8), "unheard ");
  EXPECT_TRUE(events.wait_beyond(0, 500ms, "vsp:traffic").empty()) << "an event was made for nobody";

  events.listening = true;
  write_all(a.get(), "heard");
  ASSERT_EQ(read_for(b.get(), 5), "heard");
  auto seen = events.wait_beyond(0, 2s, "vsp:traffic");
  ASSERT_FALSE(seen.empty());
  std::string carried;
  for (auto& chunk : seen[0].payload[0]["chunks"]) carried += *base64_decode(chunk["data"].get<std::string>());
  EXPECT_EQ(seen[0].payload[0]["bytes_before"], 0);
  EXPECT_TRUE(carried == "unheard heard" || carried == "unheard ") << carried;
}

TEST_F(MonitorCommandsTest, APairMadeAgainUnderTheSameNameIsFollowedAfresh) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "keep"}}}});
  ok("vsp_monitor_start", {{"id", "pty-keep"}});  // keeps the events going throughout
  // Joins all that the events ever carried for the id, across both pairs of that name, and waits
  // until it ends with the given bytes.
  auto events_carry = [&](const std::string& id, const std::string& bytes) {
    return eventually([&] {
      std::string seen;
      for (auto& event : traffic())
        for (auto& slice : event.payload)
          if (slice["id"] == id)
            for (auto& chunk : slice["chunks"]) seen += *base64_decode(chunk["data"].get<std::string>());
      return seen.ends_with(bytes);
    });
  };
  auto make_again = [&] {
    Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "again"}}}});
    ok("vsp_monitor_start", {{"id", "pty-again"}});
    return std::pair{open_port(pair["port_a"].get<std::string>()), open_port(pair["port_b"].get<std::string>())};
  };
  {
    auto [a, b] = make_again();
    // Waiting for each word in the events before writing the next gives each at least one chunk of
    // its own. The first pair is thus followed at least four chunks far, and a position kept after
    // its removal would hide the start of the second.
    for (std::string word : {"one", "two", "three", "four"}) {
      write_all(a.get(), word);
      ASSERT_EQ(read_for(b.get(), word.size()), word);
      ASSERT_TRUE(events_carry("pty-again", word));
    }
    ok("vsp_remove_pair", {{"id", "pty-again"}});
  }
  auto [a, b] = make_again();
  write_all(a.get(), "new");
  ASSERT_EQ(read_for(b.get(), 3), "new");
  // "fournew" and not just "new": the second pair's bytes come directly after the last word of the
  // first, with nothing repeated or foreign between them.
  EXPECT_TRUE(events_carry("pty-again", "fournew")) << "the new pair's first chunks were taken for sent";
}

}  // namespace
}  // namespace movri
