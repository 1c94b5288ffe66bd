/*
 * Runs update_download against a local HTTP server, with the cache folder moved into a temporary
 * one, and checks the answer, the requests the server saw, the progress events and the files left
 * on disk. A download collects its bytes in a .part file and gives it the final name once the
 * digest matches, so the tests plant, cut short or block either file. Most go through serve, then
 * download, then the checks. The server's request log and the recorded events build up within a
 * test, so indexes and calls to progress depend on what ran before. XDG_CACHE_HOME belongs to the
 * whole process and is set anew for each fixture test.
 */
#include "app/update/tests/command_fixture.h"
#include "tests/support/http_test_server.h"

#include "update/lib/cache_dir.h"
#include "update/lib/download.h"
#include "update/lib/sha256.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

// A linear congruential generator with a fixed seed, so each run gets the same bytes and a shorter
// package is a prefix of a longer one. The first byte is 0xD3: the state becomes 3554416254, and
// shifted right by 24 that is 211.
std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    // The unsigned 32-bit product wraps, which is the generator's modulus. The top byte is taken
    // because the low bits of such a generator repeat after a short period; varied content makes
    // bytes written at a wrong offset change the digest.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Gives the bare hex digest, the form the command takes with or without "sha256:" in front.
std::string digest_of(std::string_view bytes) {
  update::Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

// downloaded counts from the start of the file, bytes kept from an earlier try included; total is
// the size of the whole file, or 0 when the server announces none.
struct Progress {
  std::uint64_t downloaded;
  std::uint64_t total;
};

class UpdateDownload : public UpdateCommands {
 protected:
  // The dispatcher in the base class already exists when this runs, so the variable takes effect
  // because the folder is looked up at each download, not once at construction.
  void SetUp() override {
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    write_file(files.path() / "package", package);
  }

  fs::path folder() const { return cache.path() / "com.movri.vsp" / "movri-updates"; }
  fs::path final_path() const { return folder() / "movri-vsp-1.2.3.deb"; }
  // The partial file has the final file's name with .part in place of .deb. Tests that plant a
  // partial file rely on this to have it found.
  fs::path partial_path() const { return folder() / "movri-vsp-1.2.3.part"; }

  // Serves the package at /pkg with the given extra route settings.
  void serve(Json settings = Json::object()) {
    // Calling serve again replaces the settings of /pkg but keeps the requests logged so far, so a
    // later download in the same test has a higher index in range_of_request.
    settings["body_file"] = (files.path() / "package").string();
    server.route("/pkg", settings);
  }

  // An empty url stands for the package on the fixture's server, so a test of other addresses
  // passes its own or uses call directly.
  CommandResult download(const std::string& sha256, const std::string& url = "") {
    return call("update_download", {{"url", url.empty() ? server.url("/pkg") : url},
                                    {"sha256", sha256},
                                    {"filename", "movri-vsp-1.2.3.deb"}});
  }

  // The "update:progress" payloads emitted since the last look, each checked for its key order.
  std::vector<Progress> progress() {
    std::vector<Progress> seen;
    for (const auto& [name, payload] : events.taken()) {
      EXPECT_EQ(name, "update:progress");
      // Comparing the text also catches a third key. Since taken() hands over what has piled up, a
      // test can call this just to drop the events of an earlier step.
      EXPECT_EQ(payload.dump(), Json({{"downloaded", payload["downloaded"]}, {"total", payload["total"]}}).dump());
      seen.push_back({payload["downloaded"], payload["total"]});
    }
    return seen;
  }

  // The index counts requests to /pkg since the server started, not since the last serve. "(none)"
  // means the request had no Range header; an empty string means there was no such request.
  std::string range_of_request(std::size_t index) {
    auto seen = server.requests("/pkg");
    EXPECT_GT(seen.size(), index);
    // EXPECT does not end the function, and ASSERT cannot be used in one that returns a value, so
    // this return keeps the index in bounds.
    if (seen.size() <= index) return "";
    for (const auto& [name, value] : seen[index]["headers"].get<std::vector<std::pair<std::string, std::string>>>())
      if (name == "Range") return value;
    return "(none)";
  }

  // Two separate folders: cache is what the download may write to, files holds the served package
  // and whatever must stay untouched, so clearing the cache between rounds leaves the package in
  // place.
  TempFolder cache;
  TempFolder files;
  TestHttpServer server;
  std::string package = package_bytes(150000);
  // Must stay below package, from which it is computed, because members are initialised in the
  // order they are declared.
  std::string right = digest_of(package);
};

TEST_F(UpdateDownload, FetchesVerifiesAndNamesTheFile) {
  serve();
  auto answer = download("sha256:" + right);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, final_path().string());
  EXPECT_EQ(read_file(final_path()), package);
  EXPECT_FALSE(fs::exists(partial_path()));

  auto seen = progress();
  ASSERT_GE(seen.size(), 3u);  // 150 000 bytes take at least three 64 KiB blocks
  // Starting at 0 puts the first event under the same rules as the others: each must add
  // something, but no more than one block. The shortest sequence that passes is 65536, 131072,
  // 150000.
  std::uint64_t before = 0;
  for (const auto& step : seen) {
    EXPECT_EQ(step.total, package.size());
    EXPECT_GT(step.downloaded, before);
    EXPECT_LE(step.downloaded - before, 65536u);
    before = step.downloaded;
  }
  EXPECT_EQ(before, package.size());

  auto request = server.requests("/pkg").at(0);
  EXPECT_EQ(request["headers"].size(), 2u) << request.dump();  // Host and Range only
  // Even a fresh download asks for a range, one that starts at 0.
  EXPECT_EQ(range_of_request(0), "bytes=0-");
}

TEST_F(UpdateDownload, ResumesATransferCutOffHalfway) {
  serve({{"ranges", true}, {"cut_after", 70000}});
  auto cut = download(right);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().starts_with("下载中断: ")) << cut.error();
  // The bytes that arrived before the cut must all be on disk, since the length of this file
  // decides where the next try starts.
  EXPECT_EQ(read_file(partial_path()), package.substr(0, 70000));
  EXPECT_FALSE(fs::exists(final_path()));
  // Drops the events of the cut transfer; otherwise the front() below would be one of them.
  progress();

  serve({{"ranges", true}});
  auto resumed = download(right);
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_EQ(range_of_request(1), "bytes=70000-");
  EXPECT_EQ(read_file(final_path()), package);
  auto seen = progress();
  ASSERT_FALSE(seen.empty());
  // The count goes on from the kept 70000 bytes, and the total stays 150000 although just 80000
  // are still to come.
  EXPECT_GT(seen.front().downloaded, 70000u);
  EXPECT_EQ(seen.back().downloaded, package.size());
  for (const auto& step : seen) EXPECT_EQ(step.total, package.size());
}

TEST_F(UpdateDownload, StartsOverWhenTheServerIgnoresTheRange) {
  fs::create_directories(folder());
  // 400 bytes that do not belong to the package. The route is served without ranges and so sends
  // everything from the start; appending that to these bytes would spoil the digest.
  write_file(partial_path(), std::string(400, 'k'));
  serve();
  auto answer = download(right);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(range_of_request(0), "bytes=400-");
  EXPECT_EQ(read_file(final_path()), package);
  auto seen = progress();
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.front().downloaded, 65536u);
  // A count that still included the 400 discarded bytes would end at 150400.
  EXPECT_EQ(seen.back().downloaded, package.size());
}

TEST_F(UpdateDownload, ACompletePartialFileIsSettledByItsDigest) {
  fs::create_directories(folder());
  // Nothing is left to fetch here, so the digest alone decides: a match gives the file its final
  // name, without any progress event.
  write_file(partial_path(), package);
  serve({{"ranges", true}});
  auto settled = download(right);
  ASSERT_TRUE(settled.ok()) << settled.error();
  EXPECT_EQ(read_file(final_path()), package);
  EXPECT_FALSE(fs::exists(partial_path()));
  EXPECT_TRUE(progress().empty());

  // Without this, the final file from the first half would still be there and the check that none
  // exists after the refusal would fail.
  fs::remove(final_path());
  // Exactly 150000 bytes again, but shifted by one, so the length looks complete and only the
  // digest can tell.
  write_file(partial_path(), package_bytes(150001).substr(1));
  auto refused = download(right);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "半成品校验失败,请重新下载");
  EXPECT_FALSE(fs::exists(partial_path()));
  EXPECT_FALSE(fs::exists(final_path()));

  auto again = download(right);
  ASSERT_TRUE(again.ok()) << again.error();
  // Index 2 follows one request from each of the two downloads above. The range starts at 0
  // because the refused partial file was deleted; had it stayed, each new try would run into the
  // same refusal.
  EXPECT_EQ(range_of_request(2), "bytes=0-");
}

TEST_F(UpdateDownload, FailureStatusesLeaveThePartialFileAlone) {
  fs::create_directories(folder());
  // These rounds run without a partial file, so 416 has no complete part to settle and is reported
  // like any other failure status.
  for (int status : {416, 404, 500}) {
    server.route("/pkg", {{"status", status}, {"body", "no"}});
    auto answer = download(right);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "下载失败: HTTP " + std::to_string(status));
  }
  // The route still answers 500 from the last round of the loop, so this adds a partial file to
  // that failure. Its content must survive for a later resume.
  write_file(partial_path(), "kept");
  auto answer = download(right);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(read_file(partial_path()), "kept");
  EXPECT_TRUE(progress().empty());
}

TEST_F(UpdateDownload, WithoutLengthHeadersTheTotalIsZero) {
  serve({{"no_length", true}});
  auto answer = download(right);
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto seen = progress();
  ASSERT_FALSE(seen.empty());
  // 0 stands for an unknown size. The download still has to finish and pass its digest, with
  // downloaded counting up as usual.
  for (const auto& step : seen) EXPECT_EQ(step.total, 0u);
  EXPECT_EQ(seen.back().downloaded, package.size());
}

TEST_F(UpdateDownload, AWrongDigestDeletesThePartialFileAndSparesTheOldFinalFile) {
  fs::create_directories(folder());
  write_file(final_path(), "the earlier package");
  serve();
  // A well-formed digest of other content, so it passes the format check and fails only after the
  // whole package has been fetched and compared.
  std::string wrong = digest_of("something else");
  auto answer = download(wrong);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "sha256 校验失败: 期望 " + wrong + ", 实得 " + right);
  EXPECT_FALSE(fs::exists(partial_path()));
  EXPECT_EQ(read_file(final_path()), "the earlier package");

  // An existing final file is no obstacle: once the digest is right, the new package takes its
  // place.
  auto replaced = download(right);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(read_file(final_path()), package);
}

TEST_F(UpdateDownload, RefusesBadChecksumsBeforeBadAddresses) {
  struct Case {
    std::string url;
    std::string sha256;
    std::string error;
  };
  // The first row is wrong twice, with a 63-digit checksum and an ftp address, and must report the
  // checksum. The other rows show that a space after "sha256:" is refused, that the scheme must be
  // in lower case, and that a single slash is not enough.
  const Case cases[] = {
      {"ftp://host/pkg", right.substr(1), "校验值格式非法,拒绝下载"},
      {server.url("/pkg"), "sha256: " + right, "校验值格式非法,拒绝下载"},
      {"ftp://host/pkg", right, "非法下载地址: ftp://host/pkg"},
      {"HTTPS://host/pkg", right, "非法下载地址: HTTPS://host/pkg"},
      {"Http://host/pkg", right, "非法下载地址: Http://host/pkg"},
      {"file:///etc/passwd", right, "非法下载地址: file:///etc/passwd"},
      {"https:/host", right, "非法下载地址: https:/host"},
  };
  for (const auto& c : cases) {
    auto answer = call("update_download", {{"url", c.url}, {"sha256", c.sha256}, {"filename", "x.deb"}});
    ASSERT_FALSE(answer.ok()) << c.url;
    EXPECT_EQ(answer.error(), c.error);
  }
  // Each refusal has to come before any connection, including the row whose address is good.
  EXPECT_TRUE(server.requests("/pkg").empty());
}

TEST_F(UpdateDownload, SavesUnderTheSanitizedNameInTheCacheFolder) {
  serve();
  // Only the last component of the requested name is used, so "../../passwd" ends up as passwd
  // inside the update folder and not two levels above it.
  auto answer = call("update_download", {{"url", server.url("/pkg")}, {"sha256", right}, {"filename", "../../passwd"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, (folder() / "passwd").string());
  EXPECT_EQ(read_file(folder() / "passwd"), package);
}

TEST_F(UpdateDownload, ACertificateThatCannotBeTrustedIsADownloadFailure) {
  make_self_signed_certificate(files.path());
  // A second server, with a certificate the client has no reason to trust. The download must fail
  // before anything is written, so not even a partial file may exist.
  TestHttpServer tls(files.path() / "certificate.pem", files.path() / "key.pem");
  tls.route("/pkg", {{"body_file", (files.path() / "package").string()}});
  auto answer = download(right, tls.url("/pkg"));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("下载失败: ")) << answer.error();
  EXPECT_FALSE(fs::exists(partial_path()));
  EXPECT_FALSE(fs::exists(final_path()));
}

// Whatever the download finds in its way on disk, it says what, and leaves
// it as it was; a part it has proven right it keeps for the next try.
TEST_F(UpdateDownload, WhatIsInTheWayOnDiskIsReportedAndLeftAsItWas) {
  fs::path victim = files.path() / "notes.txt";
  fs::path not_a_folder = files.path() / "not-a-folder";
  auto download_error = [&] {
    auto answer = download(right);
    // No row expects "(downloaded)", so an unexpected success shows up as a mismatch in the table.
    return answer.ok() ? std::string("(downloaded)") : answer.error();
  };
  // The link leads to a file outside the cache folder. Writing through it would overwrite that
  // file, which link_and_victim_stay would notice.
  auto partial_is_link = [&] {
    fs::create_directories(folder());
    write_file(victim, "the user's own notes");
    fs::create_symlink(victim, partial_path());
  };
  auto link_and_victim_stay = [&] {
    EXPECT_EQ(read_file(victim), "the user's own notes");
    EXPECT_TRUE(fs::is_symlink(partial_path()));
    EXPECT_FALSE(fs::exists(final_path()));
  };
  struct Case {
    std::string what;
    // A row's {} is a JSON null here; the loop turns it into an empty object before serving.
    Json route;                          // the package's, beyond its body
    std::function<void()> put;           // what is in the way
    std::string error;                   // the whole text, or its start when only_start
    bool only_start = false;
    std::function<void()> left = [] {};  // checks what is left
    std::function<std::string()> fails = {};  // the download; the command's by default
  };
  const std::vector<Case> cases = {
      {"a file where the cache folder goes", {},
       [&] {
         write_file(not_a_folder, "");
         setenv("XDG_CACHE_HOME", not_a_folder.c_str(), 1);
       },
       "创建目录失败: Not a directory"},
      {"a folder where the partial file goes", {}, [&] { fs::create_directories(partial_path() / "in-the-way"); },
       "创建半成品失败: Is a directory"},
      {"a folder where the final file goes", {}, [&] { fs::create_directories(final_path() / "in-the-way"); },
       "落名失败: ", true, [&] { EXPECT_EQ(read_file(partial_path()), package); }},
      {"a partial file that is a link, served whole", {{"ranges", false}}, partial_is_link,
       "下载失败: " + partial_path().string() + " is a symbolic link", false, link_and_victim_stay},
      {"a partial file that is a link, served in ranges", {{"ranges", true}}, partial_is_link,
       "下载失败: " + partial_path().string() + " is a symbolic link", false, link_and_victim_stay},
      {"a partial file in a missing folder", {}, [] {}, "创建半成品失败: No such file or directory", false, [] {},
       [&] {
         // Calls the library directly because the command creates its folder first, and the
         // missing folder would never be seen.
         auto answer = update::download_package({server.url("/pkg"), right, files.path() / "gone" / "x.deb"}, {});
         return answer.ok() ? std::string("(downloaded)") : answer.error();
       }},
      {"a partial file that is a pipe", {},
       [&] {
         fs::create_directories(folder());
         // Opening a pipe for writing normally blocks until a reader appears, so a download that
         // simply opened it would hang here instead of reporting an error.
         ASSERT_EQ(mkfifo(partial_path().c_str(), 0600), 0);
       },
       "下载失败: " + partial_path().string() + " is not a regular file", false,
       [&] {
         EXPECT_TRUE(fs::is_fifo(partial_path()));
         EXPECT_FALSE(fs::exists(final_path()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts from an empty cache, and the variable is set back because the first row
    // points it at a plain file. Both must happen before put, which builds the obstacle.
    fs::remove_all(cache.path() / "com.movri.vsp");
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    serve(c.route.is_null() ? Json::object() : c.route);
    c.put();
    std::string error = c.fails ? c.fails() : download_error();
    if (c.only_start) {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    c.left();
  }
}

TEST_F(UpdateDownload, ARedirectWhoseBodyStallsEndsAfterTheReadTimeOut) {
  using namespace std::chrono_literals;
  serve();
  // Sends 3 of the 100 body bytes and then stalls for longer than the 1 s read time-out passed
  // below. The target /pkg would work, so a failure can come only from the redirect's own body.
  server.route("/moved", {{"status", 302},
                          {"headers", {{"Location", "/pkg"}}},
                          {"body", std::string(100, 'r')},
                          {"keep_alive", true},
                          {"stall_after", 3},
                          {"stall", 5}});
  // download_package does not create the folder, so the test does; otherwise the missing folder
  // could be the error.
  fs::create_directories(folder());
  auto answer = update::download_package({server.url("/moved"), right, final_path()}, {}, {2s, 1s});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "下载失败: no data received for 1 s");
  EXPECT_TRUE(server.requests("/pkg").empty());
  EXPECT_FALSE(fs::exists(partial_path()));
  EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(UpdateDownload, MakesItsFoldersPrivate) {
  serve();
  auto answer = download(right);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Both levels the download creates must have mode 0700, not just the inner one.
  for (const auto& made : {folder().parent_path(), folder()})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

TEST_F(UpdateDownload, RefusesFoldersThatAreLinksOrAnotherUsers) {
  serve();
  fs::path elsewhere = files.path() / "elsewhere";
  struct Case {
    fs::path folder;
    bool foreign;  // owned by another user; a link to elsewhere otherwise
  };
  // Both levels are tried both ways, since a link or a foreign owner at the outer folder would
  // decide where the inner one ends up.
  const Case cases[] = {
      {folder().parent_path(), false},
      {folder(), false},
      {folder().parent_path(), true},
      {folder(), true},
  };
  for (const auto& c : cases) {
    fs::remove_all(cache.path() / "com.movri.vsp");
    // Creates just what lies above the folder under test, leaving its own name free for the link
    // or the foreign folder. The remove_all before it deletes a link itself, not what it points
    // to.
    fs::create_directories(c.folder.parent_path());
    fs::create_directories(elsewhere);
    std::string reason;
    if (c.foreign) {
      if (geteuid() != 0) continue;  // only root can give a folder away
      fs::create_directory(c.folder);
      ASSERT_EQ(chown(c.folder.c_str(), 65534, 65534), 0);
      reason = " belongs to another user";
    } else {
      fs::create_directory_symlink(elsewhere, c.folder);
      reason = " is a symbolic link";
    }
    auto answer = download(right);
    ASSERT_FALSE(answer.ok()) << c.folder;
    EXPECT_EQ(answer.error(), "创建目录失败: " + c.folder.string() + reason);
    // Nothing may have been created through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.folder;
    if (c.foreign) {
      EXPECT_TRUE(fs::is_empty(c.folder)) << c.folder;
    }
  }
  EXPECT_TRUE(server.requests("/pkg").empty());
}

TEST_F(UpdateDownload, StopsAndDeletesThePartialFileWhenMoreArrivesThanAnnounced) {
  // With 0 the transfer is fresh; with 70000 it resumes, and the limit must count the kept bytes
  // too.
  for (std::size_t kept : {0, 70000}) {
    fs::create_directories(folder());
    if (kept > 0) write_file(partial_path(), package.substr(0, kept));
    // 206 with "Content-Range: .../150000", then 4 MiB more until the connection closes.
    serve({{"ranges", true}, {"no_length", true}, {"extra", 4 << 20}});
    auto answer = download(right);
    ASSERT_FALSE(answer.ok()) << kept;
    EXPECT_EQ(answer.error(), "下载失败: the server sent more than the 150000 bytes it announced") << kept;
    // Unlike after a cut transfer, the part is deleted, even the 70000 good bytes: nothing tells
    // which bytes of an overlong answer belong to the package.
    EXPECT_FALSE(fs::exists(partial_path())) << kept;
    EXPECT_FALSE(fs::exists(final_path())) << kept;
    // progress() empties the record, so each round sees its own events. None may report more than
    // 150000, even though 4 MiB more are on offer.
    std::uint64_t most = 0;
    for (const auto& step : progress()) most = std::max(most, step.downloaded);
    EXPECT_LE(most, package.size()) << kept;
  }
}

TEST(DownloadFolder, FollowsTheDesktopCacheRules) {
  TempFolder home;
  struct Case {
    const char* xdg_cache_home;  // nullptr: unset
    fs::path expected;
  };
  // An absolute path is used as it is; unset, empty and relative values all fall back to .cache
  // under HOME.
  const Case cases[] = {
      {"/var/cache/someone", "/var/cache/someone/com.movri.vsp/movri-updates"},
      {nullptr, home.path() / ".cache/com.movri.vsp/movri-updates"},
      {"", home.path() / ".cache/com.movri.vsp/movri-updates"},
      {"relative/cache", home.path() / ".cache/com.movri.vsp/movri-updates"},
  };
  setenv("HOME", home.path().c_str(), 1);
  for (const auto& c : cases) {
    // setenv needs a string, so the unset case takes its own branch; it differs from the row with
    // an empty value.
    if (c.xdg_cache_home) setenv("XDG_CACHE_HOME", c.xdg_cache_home, 1);
    else unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(*update::download_folder(), c.expected) << (c.xdg_cache_home ? c.xdg_cache_home : "(unset)");
  }
}

}  // namespace
}  // namespace movri::testing
