// movri-vsp-headless: the commands and the events ("vsp:stats", "vsp:serial",
// "vsp:traffic", "vsp:remote") without a window, for scripts, CI and
// benchmarks. JSON lines on stdin and stdout (see request_line.h), or with
// --serve on a Unix socket for any number of clients (see service.h);
// diagnostics go to stderr. At end of input (stdin only), or on SIGINT,
// SIGTERM or SIGHUP (its terminal or session went away), every pair is closed
// and the host exits 0; after a signal, a reader that does not take what it
// is still owed within a moment does not keep the host from ending.

#include "app/application.h"
#include "app/headless/client_session.h"
#include "app/headless/control_socket.h"
#include "app/headless/help.h"
#include "app/headless/host_times.h"
#include "app/headless/service.h"
#include "app/open_file_limit.h"

#include <asio/signal_set.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <unistd.h>

namespace movri {
namespace {

void log_line(const std::string& text) { std::fprintf(stderr, "movri-vsp-headless: %s\n", text.c_str()); }

// Serves until serve() returns, which a stop signal brings about through
// stop(); then closes every pair. True when a signal stopped it.
bool run_until_stopped(Application& application, std::function<void()> stop, const std::function<void()>& serve) {
  std::atomic<bool> signalled = false;
  asio::signal_set stop_signals(application.runtime().io(), SIGINT, SIGTERM, SIGHUP);
  stop_signals.async_wait([stop, &signalled](const asio::error_code& error, int) {
    if (error) return;
    signalled = true;
    stop();
  });
  application.start();
  serve();
  application.close_all_pairs();
  stop_signals.cancel();
  return signalled;
}

int run_on_stdio(const HostTimes& times) {
  ClientSession session(STDIN_FILENO, STDOUT_FILENO);
  Application application(session.output());
  bool signalled = run_until_stopped(application, [&session] { session.request_stop(); },
                                     [&] { session.serve(application.dispatcher()); });
  // Told to end, the host does not wait on a reader who takes nothing: its pairs are closed already.
  if (signalled && !session.output().drain(times.last_words)) {
    log_line("standard output was not read for " + duration_text(times.last_words) +
             ": what it was still owed is dropped");
    exit_now(0);
  }
  return 0;
}

int run_service(const HostTimes& times) {
  auto path = control_socket_path();
  if (!path) {
    log_line(path.error());
    return 1;
  }
  auto socket = open_control_socket(*path);
  if (!socket) {
    log_line(socket.error().text);
    return 1;
  }
  Service service(std::move(*socket), times);
  Application application(service);
  auto restored = application.restore_saved_pairs([](const std::string& text) { log_line(text); });
  log_line("ready at " + path->string() + " (pid " + std::to_string(::getpid()) + "); saved pairs made again: " +
           std::to_string(restored.made) + " of " + std::to_string(restored.saved));
  run_until_stopped(application, [&service] { service.request_stop(); },
                    [&] { service.run(application.dispatcher()); });
  return 0;
}

}  // namespace
}  // namespace movri

int main(int argc, char** argv) {
  if (auto status = movri::answer_program_options(argc, argv, movri::headless_help)) return *status;
  try {
    movri::raise_open_file_limit();
    const movri::HostTimes times = movri::host_times_from_environment();
    // A reader that goes away must not kill the host before it has closed its pairs.
    std::signal(SIGPIPE, SIG_IGN);
    return movri::mode_given(argc, argv, movri::headless_help) ? movri::run_service(times) : movri::run_on_stdio(times);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "movri-vsp-headless: %s\n", error.what());
    return 1;
  }
}
