// The update commands as the headless host serves them: a child process
// spoken to in JSON lines, fetching from a loopback server.

#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"

#include "update/lib/sha256.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Runs the host as a child process behind two pipes. Requests go out one JSON text per line;
// replies are read in chunks into pending_ and cut into lines there. The destructor closes input_
// before it waits, because a host still expecting requests might never exit.
class HeadlessHost {
 public:
  HeadlessHost() {
    int to_child[2];
    int from_child[2];
    // Close-on-exec keeps these descriptors from leaking through an exec: a child that inherited
    // the write end of its own input would never see end of input.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    child_ = start_process({MOVRI_HEADLESS}, to_child[0], from_child[1]);
    close(to_child[0]);
    // With the parent's copy of the write end closed, read on output_ returns 0 once the child is
    // gone; an open copy would leave next_line waiting for its timeout.
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
  }
  ~HeadlessHost() {
    close(input_);  // end of input: the host finishes and exits
    close(output_);
    wait_for_process(child_);
  }

  void send(const Json& request) {
    std::string line = request.dump() + "\n";
    // ASSERT_EQ needs a function that returns void, and when it fails it leaves only send; the
    // calling test runs on.
    ASSERT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Lines up to and including the answer with this id (events before it too).
  std::vector<Json> lines_until_answer(int id) {
    std::vector<Json> lines;
    // Ends early on a timeout or end of output, so the last line need not be the answer and the
    // result can be empty. Answers to other ids read on the way are handed over here and no later
    // call sees them.
    while (auto line = next_line()) {
      lines.push_back(*line);
      // contains comes first because events carry no id, and operator[] on a non-const object
      // would add a null one to the line just read.
      if (line->contains("id") && (*line)["id"] == id) break;
    }
    return lines;
  }

 private:
  // Serves a line from pending_ if a whole one is there, else reads more. If a chunk ends in the
  // middle of a second line, the first is returned and the fragment stays until its newline
  // arrives.
  std::optional<Json> next_line() {
    for (;;) {
      auto end = pending_.find('\n');
      if (end != std::string::npos) {
        auto line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return Json::parse(line);
      }
      pollfd ready{output_, POLLIN, 0};
      // The 20 seconds apply to each wait for bytes, not to the whole line. A timeout and a poll
      // error both end in nullopt.
      if (poll(&ready, 1, 20000) <= 0) return std::nullopt;
      char buffer[4096];
      ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(count));
    }
  }

  pid_t child_;
  int input_;
  int output_;
  std::string pending_;
};

TEST(HeadlessHostUpdates, ChecksAndDownloadsOverJsonLines) {
  TempFolder cache;
  TempFolder files;
  // Set before the host starts, since a running process does not see later changes to its parent's
  // environment.
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  std::string package(100000, 'p');
  write_file(files.path() / "package", package);
  update::Sha256 digest;
  digest.update(package);
  std::string sha256 = digest.finish_hex();

  TestHttpServer server;
  server.route("/upgrade/movri-vsp-stable.json",
               {{"body", Json({{"version", "9.0.0"},
                               {"files", {{"linux", {{"url", server.url("/movri-vsp_9.0.0.deb")}, {"sha256", sha256}}}}}})
                             .dump()}});
  server.route("/movri-vsp_9.0.0.deb", {{"body_file", (files.path() / "package").string()}});

  HeadlessHost host;
  host.send({{"id", 1}, {"cmd", "update_platform"}});
  // The platform name is also the key under "files" in the manifest, which is how the download
  // below picks its url and digest.
  EXPECT_EQ(host.lines_until_answer(1).back(), Json({{"id", 1}, {"ok", "linux"}}));

  host.send({{"id", 2},
             {"cmd", "update_check"},
             {"args", {{"base", server.url("")}, {"product", "movri-vsp"}, {"channel", "stable"}, {"current", "0.1.9"}}}});
  auto checked = host.lines_until_answer(2).back();
  ASSERT_EQ(checked["ok"]["state"], "available") << checked.dump();
  auto file = checked["ok"]["manifest"]["files"]["linux"];

  host.send({{"id", 3},
             {"cmd", "update_download"},
             {"args", {{"url", file["url"]}, {"sha256", file["sha256"]}, {"filename", "movri-vsp_9.0.0.deb"}}}});
  auto lines = host.lines_until_answer(3);
  fs::path saved = cache.path() / "com.movri.vsp" / "movri-updates" / "movri-vsp_9.0.0.deb";
  EXPECT_EQ(lines.back(), Json({{"id", 3}, {"ok", saved.string()}}));
  // The index below is unsigned: with fewer than two lines, size() - 2 would wrap round.
  ASSERT_GE(lines.size(), 2u);
  // The last line before the answer must report the finished download, 100000 of 100000 bytes.
  // Comparing the dumped text checks the order of the members too.
  EXPECT_EQ(lines[lines.size() - 2].dump(),
            R"({"event":"update:progress","payload":{"downloaded":100000,"total":100000}})");
  EXPECT_EQ(read_file(saved), package);
}

std::string sha256_of(std::string_view bytes) {
  update::Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

TEST(HeadlessHostUpdates, ASecondDownloadOfTheSameFileFailsAtOnceAndTouchesNothing) {
  TempFolder cache;
  TempFolder files;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  std::string package(300000, 'p');
  std::string other(200000, 'o');
  write_file(files.path() / "package", package);
  write_file(files.path() / "other", other);
  fs::path folder = cache.path() / "com.movri.vsp" / "movri-updates";
  fs::create_directories(folder);
  // 70000 of the 300000 bytes are there beforehand, so any write by the second download would show
  // as a change to this content.
  std::string kept = package.substr(0, 70000);
  write_file(folder / "movri-vsp_9.0.0.part", kept);

  TestHttpServer server;
  // The first download resumes the kept part and waits for its body long
  // enough for the second to start while it holds the partial file.
  server.route("/slow.deb", {{"body_file", (files.path() / "package").string()}, {"ranges", true}, {"stall", 2}});
  // Different bytes with their own matching digest: a second download that got through would
  // succeed and leave the wrong package under the shared name.
  server.route("/other.deb", {{"body_file", (files.path() / "other").string()}});

  HeadlessHost host;
  // Both calls use the same filename, and that is what makes them collide; url and digest differ.
  auto download = [&](int id, const std::string& path, const std::string& sha256) {
    host.send({{"id", id},
               {"cmd", "update_download"},
               {"args", {{"url", server.url(path)}, {"sha256", sha256}, {"filename", "movri-vsp_9.0.0.deb"}}}});
  };
  download(1, "/slow.deb", sha256_of(package));
  // Waits at most 500 times 10 ms, about 5 seconds, for the first request to reach the server,
  // which shows that the first download is under way.
  for (int tries = 0; tries < 500 && server.requests("/slow.deb").empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  download(2, "/other.deb", sha256_of(other));

  auto second = host.lines_until_answer(2);
  ASSERT_FALSE(second.empty());
  // An answer to id 1 among these lines would mean the partial file was already released, and the
  // refusal would not have been put to the test.
  for (const auto& line : second) EXPECT_NE(line.value("id", Json()), 1) << "the first download ended first";
  EXPECT_EQ(second.back().value("error", Json()),
            "下载失败: another download of this file is running (" + (folder / "movri-vsp_9.0.0.part").string() + ")");
  // Has to be read while the first download is still stalled; once its body arrives, the partial
  // file grows past the kept bytes.
  EXPECT_EQ(read_file(folder / "movri-vsp_9.0.0.part"), kept);
  EXPECT_FALSE(fs::exists(folder / "movri-vsp_9.0.0.deb"));
  // No request arrived, so the refusal came before any network work.
  EXPECT_TRUE(server.requests("/other.deb").empty());

  auto first = host.lines_until_answer(1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), Json({{"id", 1}, {"ok", (folder / "movri-vsp_9.0.0.deb").string()}}));
  // The file under the final name is the one its digest promised.
  ASSERT_TRUE(fs::exists(folder / "movri-vsp_9.0.0.deb"));
  EXPECT_EQ(sha256_of(read_file(folder / "movri-vsp_9.0.0.deb")), sha256_of(package));
}

}  // namespace
}  // namespace movri::testing
