#pragma once
// movri-vsp-ctl (or the service) started as a shell would, with a private
// environment: its output read as it comes, its exit status as a shell sees it.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace movri::testing {

using Environment = std::map<std::string, std::string>;

struct Finished {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class CtlProcess {
 public:
  // arguments[0] is the program's path; changes replace (or add) variables of this process's environment.
  CtlProcess(std::vector<std::string> arguments, const Environment& changes);
  ~CtlProcess();  // kills it if it still runs
  CtlProcess(const CtlProcess&) = delete;
  CtlProcess& operator=(const CtlProcess&) = delete;

  // The next line on stdout, without its newline; nullopt at its end or after within.
  std::optional<std::string> stdout_line(std::chrono::milliseconds within);
  // The same on stderr.
  std::optional<std::string> stderr_line(std::chrono::milliseconds within);
  void signal(int number);
  pid_t pid() const { return pid_; }
  // The reader of its stdout goes away, as `| head -1` does.
  void close_stdout();
  // Reads both outputs to their end and waits for the exit (killed after within).
  Finished finish(std::chrono::milliseconds within);

 private:
  std::optional<std::string> next_line(int fd, std::string& text, std::chrono::milliseconds within);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

// Runs it to the end: the common case.
Finished run_program(std::vector<std::string> arguments, const Environment& changes,
                     std::chrono::milliseconds within = std::chrono::seconds(20));

}  // namespace movri::testing
