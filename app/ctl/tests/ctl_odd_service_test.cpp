// movri-vsp-ctl against a service that answers what no service of its
// version would: the user is told so in words of this tool, never a JSON
// library's exception text.

#include "app/ctl/tests/ctl_process.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

// Listens where the service would and answers every request line with
// `answer`, the request's id in front of it.
class OddService {
 public:
  // The socket listens before the constructor returns, so a program started right after it can
  // connect even if the thread has not reached accept4 yet: the connection waits in the backlog.
  OddService(const fs::path& runtime, std::string answer) : answer_(std::move(answer)) {
    fs::path folder = runtime / "movri-vsp";
    ::mkdir(folder.c_str(), 0700);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "control.sock").c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
      throw std::runtime_error("cannot listen at " + (folder / "control.sock").string());
    serving_ = std::thread([this] { serve(); });
  }
  // The shutdown makes a blocked accept4 fail, which ends serve(). The descriptor is closed after
  // the join, so the thread cannot meet its number reused for something else.
  ~OddService() {
    ::shutdown(listener_, SHUT_RDWR);
    serving_.join();
    ::close(listener_);
  }

 private:
  void serve() {
    while (true) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string buffer;
      std::array<char, 4096> chunk;
      ssize_t got;
      while ((got = ::read(client, chunk.data(), chunk.size())) > 0) {
        buffer.append(chunk.data(), static_cast<std::size_t>(got));
        // One read may bring several requests or part of one: each complete line is answered, and
        // the rest stays in buffer for the next read.
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
          std::string line = buffer.substr(0, end);
          buffer.erase(0, end + 1);
          // The 5 is the length of "id": with its quotes and colon. From {"id":7,"cmd":"x"} the id
          // is the text up to the next comma or brace, 7.
          std::size_t id_at = line.find("\"id\":") + 5;
          std::string id = line.substr(id_at, line.find_first_of(",}", id_at) - id_at);
          std::string reply = "{\"id\":" + id + ",\"ok\":" + answer_ + "}\n";
          // MSG_NOSIGNAL turns a client that has gone into an error here, where SIGPIPE would end
          // the whole test program.
          if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
        }
      }
      ::close(client);
    }
  }

  std::string answer_;
  int listener_ = -1;
  std::thread serving_;
};

TEST(CtlOddServiceTest, AnAnswerOfTheWrongShapeIsSaidInTheToolsWords) {
  // Each answer is valid JSON, so parsing succeeds and the tool has to notice the shape: an entry
  // without its other fields, an object, a number as port_a, a bare number.
  for (std::string answer : {R"([{"id":7}])", R"({"pairs":1})", R"([{"id":"pty-x","port_a":3}])", "17"}) {
    SCOPED_TRACE(answer);
    TempFolder home, runtime;
    OddService service(runtime.path(), answer);
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"list"}, {"list", "--json"}, {"remove", "x"}}) {
      SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
      arguments.insert(arguments.begin(), MOVRI_CTL);
      Finished finished =
          run_program(arguments, {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", runtime.path().string()}});
      EXPECT_EQ(finished.status, 1) << finished.out;
      EXPECT_NE(finished.err.find("does not understand"), std::string::npos) << finished.err;
      EXPECT_EQ(finished.err.find("json"), std::string::npos) << finished.err;
      EXPECT_EQ(finished.err.find("type_error"), std::string::npos) << finished.err;
    }
  }
}

}  // namespace
}  // namespace movri::testing
