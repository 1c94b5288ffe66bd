/*
 * Runs the request loop of one client. Each line first takes a place among the answers owed, then
 * is parsed and dispatched, and its answer frees that place once written. Commands may answer
 * later, so the loop's end waits until none is pending.
 */
#include "app/headless/client_session.h"

#include "app/headless/request_line.h"

#include <utility>

namespace movri {

SessionEnd ClientSession::serve(Dispatcher& dispatcher, std::optional<std::chrono::milliseconds> patience) {
  SessionEnd end = SessionEnd::input_ended;
  while (auto line = input_.next_line()) {
    // Every line gets one answer; while too many are owed, input waits.
    if (!patience) {
      output_.reserve_answer();
    } else if (!output_.reserve_answer(*patience)) {
      end = SessionEnd::stopped_reading;
      break;
    }
    if (line->too_long) {
      output_.write_answer(error_answer(nullptr, line_too_long_text(input_.longest_line())));
      continue;
    }
    auto parsed = parse_request_line(line->text);
    if (auto* bad = std::get_if<BadLine>(&parsed)) {
      output_.write_answer(error_answer(std::move(bad->id), std::move(bad->error)));
      continue;
    }
    auto& request = std::get<Request>(parsed);
    // Counted before dispatch, so a reply that comes early cannot finish what was never started.
    pending_.started();
    auto reply = [this, id = request.id](CommandResult result) {
      output_.write_answer(result.ok() ? ok_answer(id, std::move(result).value())
                                       : error_answer(id, std::move(result).error()));
      // Comes last: once nothing is pending serve() may return, and the answer must be queued by
      // then.
      pending_.finished();
    };
    // An unknown command gets its answer and its count settled here.
    if (!dispatcher.dispatch(request.command, std::move(request.args), reply)) {
      output_.write_answer(error_answer(request.id, command_not_found_text(request.command)));
      pending_.finished();
    }
  }
  pending_.wait_until_none();
  return end;
}

}  // namespace movri
