#pragma once
// One client of the headless host, whether standard input and output or a
// connection to the service: its requests read line by line and handed to the
// dispatcher, its answers and every event written by a bounded writer of its
// own, and the answers still owed counted so that none is lost at the end.

#include "app/commands/dispatcher.h"
#include "app/headless/line_reader.h"
#include "app/headless/line_writer.h"
#include "app/headless/pending_replies.h"

#include <chrono>
#include <optional>

namespace movri {

enum class SessionEnd {
  input_ended,      // end of input, a read error, or a stop was requested
  stopped_reading,  // the client left every answer owed unread for longer than its patience
};

class ClientSession {
 public:
  // Neither descriptor is owned; both must outlive the session.
  ClientSession(int input_fd, int output_fd) : input_(input_fd), output_(output_fd) {}

  LineWriter& output() { return output_; }
  // Makes serve() end after the line in hand. Safe from any thread.
  void request_stop() { input_.request_stop(); }

  // Answers each line until the input ends or a stop is requested, then waits
  // for the answers of commands still running. While the most answers are
  // owed, input waits: without end when patience is nullopt, else at most
  // patience before the session gives up on the client.
  SessionEnd serve(Dispatcher& dispatcher, std::optional<std::chrono::milliseconds> patience = std::nullopt);

 private:
  LineReader input_;
  LineWriter output_;
  PendingReplies pending_;
};

}  // namespace movri
