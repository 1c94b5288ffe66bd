#pragma once
// A real HTTP(S) server on loopback for the updater's tests (http_server.py),
// answering from a route table the test sets.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace movri::testing {

class TestHttpServer {
 public:
  TestHttpServer();  // plain HTTP
  // HTTPS with the given certificate chain and key (PEM files).
  TestHttpServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (https for a TLS server).
  std::string url(std::string_view path) const;

  // Sets what GET path answers; see http_server.py for the keys.
  void route(std::string_view path, nlohmann::json answer);
  // The requests GET path received so far, oldest first.
  nlohmann::json requests(std::string_view path);

 private:
  void start(std::vector<std::string> arguments);
  nlohmann::json exchange(const nlohmann::json& command);

  pid_t child_ = -1;
  FILE* to_server_ = nullptr;
  FILE* from_server_ = nullptr;
  int port_ = 0;
  bool tls_ = false;
};

// Writes a fresh self-signed certificate for "localhost" and its key into folder.
void make_self_signed_certificate(const std::filesystem::path& folder);

// A temporary folder removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

}  // namespace movri::testing
