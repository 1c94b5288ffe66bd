#pragma once
// serial_program.py, the tests' serial program: pyserial opening ports as any
// program would, spoken to in lines.

#include "tests/support/child_process.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace movri::testing {

// serial_program.py, spoken to in lines. pyserial comes with the system's
// interpreter (python3-serial), which another python3 in PATH may hide.
class SerialProgram {
 public:
  SerialProgram() {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = start_process({"/usr/bin/python3", MOVRI_SERIAL_PROGRAM}, to_child[0], from_child[1]);
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = ::fdopen(to_child[1], "w");
    output_ = ::fdopen(from_child[0], "r");
  }
  ~SerialProgram() {
    std::fclose(input_);  // end of input: the program closes its ports and ends
    wait_for_process(pid_);
    std::fclose(output_);
  }

  void send(const std::string& request) {
    std::fputs((request + "\n").c_str(), input_);
    std::fflush(input_);
  }
  std::string answer() {
    char line[512] = {};
    if (std::fgets(line, sizeof line, output_) == nullptr) return "(no answer)";
    return std::string(line, std::strcspn(line, "\n"));
  }
  std::string request(const std::string& line) {
    send(line);
    return answer();
  }

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

}  // namespace movri::testing
