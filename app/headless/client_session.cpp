/*
 * Runs one client's loop: a line is read, a place for its answer reserved, the request parsed and
 * dispatched, and the reply callback writes the answer. Two counters of pending replies tell the
 * loop what it has to wait for, before the next request and before it returns.
 */
#include "app/headless/client_session.h"

#include "app/headless/host_times.h"
#include "app/headless/request_line.h"

#include <utility>

namespace movri {

void ClientSession::request_stop() {
  // Set before the waits are woken, so that serve() does not take a failed reservation for a
  // client that stopped reading.
  stop_requested_ = true;
  input_.request_stop();
  output_.stop_waiting();
}

SessionEnd ClientSession::serve(Dispatcher& dispatcher, std::optional<std::chrono::milliseconds> patience) {
  SessionEnd end = SessionEnd::input_ended;
  while (auto line = input_.next_line()) {
    // Every line gets one answer; while too many are owed, input waits.
    bool reserved = patience ? output_.reserve_answer(*patience) : output_.reserve_answer();
    if (!reserved) {
      if (!stop_requested_) end = SessionEnd::stopped_reading;
      break;
    }
    if (line->unfinished) {
      output_.write_answer(error_answer(nullptr, line_unfinished_text(input_.line_patience().value())));
      end = SessionEnd::line_unfinished;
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
    PendingReplies& pending = dispatcher.runs_beside(request.command) ? beside_ : in_turn_;
    // Counted before the dispatch, as the reply may come before dispatch returns.
    pending.started();
    auto reply = [this, &pending, id = request.id](CommandResult result) {
      output_.write_answer(result.ok() ? ok_answer(id, std::move(result).value())
                                       : error_answer(id, std::move(result).error()));
      // Comes after the write, so a later request's answer cannot overtake this one.
      pending.finished();
    };
    // A command not found is answered and counted off here, or the wait below would never end.
    if (!dispatcher.dispatch(request.command, std::move(request.args), reply)) {
      output_.write_answer(error_answer(request.id, command_not_found_text(request.command)));
      pending.finished();
    }
    // The next request is handed on once this one has taken effect.
    in_turn_.wait_until_none();
  }
  in_turn_.wait_until_none();
  // The callbacks hold references to this session, so it must not return while one is still due.
  beside_.wait_until_none();
  return end;
}

std::string line_unfinished_text(std::chrono::milliseconds line_patience) {
  return "a line was begun and not ended within " + duration_text(line_patience) +
         "; the service closed the connection";
}

}  // namespace movri
