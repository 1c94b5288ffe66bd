// movri-vsp-headless: the commands and the events ("vsp:stats", "vsp:traffic") without a window,
// for scripts, CI and benchmarks. JSON lines on stdin and stdout (see
// request_line.h), or with --serve on a Unix socket for any number of clients
// (see service.h); diagnostics go to stderr. At end of input (stdin only), or
// on SIGINT or SIGTERM, every pair is closed and the host exits 0.

#include "app/application.h"
#include "app/headless/client_session.h"
#include "app/headless/control_socket.h"
#include "app/headless/help.h"
#include "app/headless/service.h"
#include "app/open_file_limit.h"

#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <unistd.h>

namespace movri {
namespace {

void log_line(const std::string& text) { std::fprintf(stderr, "movri-vsp-headless: %s\n", text.c_str()); }

// Serves until serve() returns, which a stop signal brings about through stop(); then closes every pair.
int run_until_stopped(Application& application, std::function<void()> stop, const std::function<void()>& serve) {
  asio::signal_set stop_signals(application.runtime().io(), SIGINT, SIGTERM);
  stop_signals.async_wait([stop](const asio::error_code& error, int) {
    if (!error) stop();
  });
  application.start();
  serve();
  application.close_all_pairs();
  stop_signals.cancel();
  return 0;
}

int run_on_stdio() {
  ClientSession session(STDIN_FILENO, STDOUT_FILENO);
  Application application(session.output());
  return run_until_stopped(application, [&session] { session.request_stop(); },
                           [&] { session.serve(application.dispatcher()); });
}

int run_service() {
  auto path = control_socket_path();
  if (!path) {
    log_line(path.error());
    return 1;
  }
  auto socket = open_control_socket(*path);
  if (!socket) {
    log_line(socket.error());
    return 1;
  }
  Service service(std::move(*socket));
  Application application(service);
  application.restore_saved_pairs([](const std::string& text) { log_line(text); });
  return run_until_stopped(application, [&service] { service.request_stop(); },
                           [&] { service.run(application.dispatcher()); });
}

}  // namespace
}  // namespace movri

int main(int argc, char** argv) {
  if (auto status = movri::answer_program_options(argc, argv, movri::headless_help)) return *status;
  try {
    movri::raise_open_file_limit();
    // A reader that goes away must not kill the host before it has closed its pairs.
    std::signal(SIGPIPE, SIG_IGN);
    return movri::mode_given(argc, argv, movri::headless_help) ? movri::run_service() : movri::run_on_stdio();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "movri-vsp-headless: %s\n", error.what());
    return 1;
  }
}
