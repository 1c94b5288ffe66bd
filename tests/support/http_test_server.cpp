/*
 * Runs the test HTTP server as a child process and talks to it over two pipes, and supplies the
 * certificate, folder and file helpers that go with it. The constructor returns once the child has
 * announced its port. After that, each command is one line of JSON answered by one line, so calls
 * on one server must not overlap. The destructor ends the child by closing its input.
 */
#include "tests/support/http_test_server.h"

#include "tests/support/child_process.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace movri::testing {

TestHttpServer::TestHttpServer() { start({"python3", MOVRI_TEST_HTTP_SERVER}); }

TestHttpServer::TestHttpServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : tls_(true) {
  start({"python3", MOVRI_TEST_HTTP_SERVER, "--tls", certificate.string(), key.string()});
}

void TestHttpServer::start(std::vector<std::string> arguments) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps these pipe ends out of other child processes, where a stray copy of the
  // write end would hold back the server's end of input.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make pipes");
  child_ = start_process(std::move(arguments), to_child[0], from_child[1]);
  // The child has its own copies; keeping from_child[1] open here would mean never seeing end of
  // file if the server dies.
  close(to_child[0]);
  close(from_child[1]);
  to_server_ = fdopen(to_child[1], "w");
  from_server_ = fdopen(from_child[0], "r");
  if (std::fscanf(from_server_, "port %d", &port_) != 1) throw std::runtime_error("the test server did not start");
  // Consumes the rest of the port line, so the first exchange() starts reading at its own answer.
  for (int c = std::fgetc(from_server_); c != EOF && c != '\n';) c = std::fgetc(from_server_);
}

TestHttpServer::~TestHttpServer() {
  // This must come before the wait, which would otherwise block on a server still reading
  // commands.
  if (to_server_) std::fclose(to_server_);  // end of input stops the server
  if (from_server_) std::fclose(from_server_);
  if (child_ > 0) wait_for_process(child_);
}

std::string TestHttpServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

nlohmann::json TestHttpServer::exchange(const nlohmann::json& command) {
  std::string line = command.dump() + "\n";
  std::fputs(line.c_str(), to_server_);
  // A stream on a pipe is buffered, so without the flush the command could stay here while both
  // sides wait.
  std::fflush(to_server_);
  std::string answer;
  for (int c = std::fgetc(from_server_); c != EOF && c != '\n'; c = std::fgetc(from_server_))
    answer += static_cast<char>(c);
  return nlohmann::json::parse(answer);
}

void TestHttpServer::route(std::string_view path, nlohmann::json answer) {
  answer["route"] = path;
  // The reply is read and discarded, or the next exchange() would take it for its own.
  exchange(answer);
}

nlohmann::json TestHttpServer::requests(std::string_view path) { return exchange({{"requests", path}}); }

void make_self_signed_certificate(const std::filesystem::path& folder) {
  auto certificate = (folder / "certificate.pem").string();
  auto key = (folder / "key.pem").string();
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t child = start_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                       "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", certificate},
                      -1, quiet);
  close(quiet);
  int status = wait_for_process(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("openssl could not make a certificate");
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "movri-update-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace movri::testing
