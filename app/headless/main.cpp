// movri-vsp-headless: the commands and the events ("vsp:stats", "vsp:serial",
// "vsp:traffic", "vsp:remote") without a window, for scripts, CI and
// benchmarks. JSON lines on stdin and stdout (see
// request_line.h); diagnostics, if any, go to stderr. At end of input, or on
// SIGINT, SIGTERM or SIGHUP (its terminal or session went away), every pair
// is closed and the host exits 0.

#include "app/application.h"
#include "app/headless/help.h"
#include "app/headless/line_reader.h"
#include "app/headless/line_writer.h"
#include "app/headless/pending_replies.h"
#include "app/headless/request_line.h"
#include "app/open_file_limit.h"

#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace movri {
namespace {

void serve(LineReader& input, LineWriter& output, Dispatcher& dispatcher, PendingReplies& pending) {
  while (auto line = input.next_line()) {
    // Every line gets one answer; while too many are owed, input waits.
    output.reserve_answer();
    if (line->too_long) {
      output.write_answer(error_answer(nullptr, line_too_long_text(input.longest_line())));
      continue;
    }
    auto parsed = parse_request_line(line->text);
    if (auto* bad = std::get_if<BadLine>(&parsed)) {
      output.write_answer(error_answer(std::move(bad->id), std::move(bad->error)));
      continue;
    }
    auto& request = std::get<Request>(parsed);
    pending.started();
    auto reply = [&output, &pending, id = request.id](CommandResult result) {
      output.write_answer(result.ok() ? ok_answer(id, std::move(result).value())
                                      : error_answer(id, std::move(result).error()));
      pending.finished();
    };
    if (!dispatcher.dispatch(request.command, std::move(request.args), reply)) {
      output.write_answer(error_answer(request.id, command_not_found_text(request.command)));
      pending.finished();
    }
  }
}

int run() {
  raise_open_file_limit();
  // A reader that goes away must not kill the host before it has closed its pairs.
  std::signal(SIGPIPE, SIG_IGN);
  LineWriter output(STDOUT_FILENO);
  LineReader input(STDIN_FILENO);
  PendingReplies pending;
  Application application(output);

  asio::signal_set stop_signals(application.runtime().io(), SIGINT, SIGTERM, SIGHUP);
  stop_signals.async_wait([&input](const asio::error_code& error, int) {
    if (!error) input.request_stop();
  });
  application.start();

  serve(input, output, application.dispatcher(), pending);

  pending.wait_until_none();
  application.close_all_pairs();
  stop_signals.cancel();
  return 0;
}

}  // namespace
}  // namespace movri

int main(int argc, char** argv) {
  if (auto status = movri::answer_program_options(argc, argv, movri::headless_help)) return *status;
  try {
    return movri::run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "movri-vsp-headless: %s\n", error.what());
    return 1;
  }
}
