#pragma once
// One client of the headless host, whether standard input and output or a
// connection to the service: its requests read line by line and handed to the
// dispatcher one at a time, its answers and every event written by a bounded
// writer of its own.
//
// A client's requests take effect in the order it wrote them: each is handed
// on once the one before it has been answered, so it sees what that one did
// (a removal written after a creation finds the pair). Its answers come in
// that order too. The exception is a command that runs beside the others
// (Turn::beside: the updater's check and download): handed on at once, it
// holds up none of the requests after it. Other clients are not held up
// meanwhile: each session waits on its own thread.

#include "app/commands/dispatcher.h"
#include "app/headless/line_reader.h"
#include "app/headless/line_writer.h"
#include "app/headless/pending_replies.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace movri {

enum class SessionEnd {
  input_ended,      // end of input, a read error, or a stop was requested
  stopped_reading,  // the client left every answer owed unread for longer than its patience
  line_unfinished,  // the client began a line and did not end it within the line patience
};

class ClientSession {
 public:
  // Neither descriptor is owned; both must outlive the session. Without a
  // line patience a line may take as long as it takes.
  ClientSession(int input_fd, int output_fd, std::optional<std::chrono::milliseconds> line_patience = std::nullopt)
      : input_(input_fd, LineReader::default_longest_line, line_patience), output_(output_fd) {}

  LineWriter& output() { return output_; }
  // Makes serve() end after the request in hand, also while it waits for a
  // place for the answer. Safe from any thread.
  void request_stop();

  // Answers each line until the input ends or a stop is requested, then waits
  // for the answer of the command still running. While the most answers are
  // owed, input waits: without end when patience is nullopt, else at most
  // patience before the session gives up on the client. A line left
  // unfinished is answered with why the session ends.
  SessionEnd serve(Dispatcher& dispatcher, std::optional<std::chrono::milliseconds> patience = std::nullopt);

 private:
  LineReader input_;
  LineWriter output_;
  PendingReplies in_turn_;  // the request in turn still running, if any
  PendingReplies beside_;   // requests running beside
  std::atomic<bool> stop_requested_{false};
};

// The answer to a line begun and not ended within line_patience.
std::string line_unfinished_text(std::chrono::milliseconds line_patience);

}  // namespace movri
