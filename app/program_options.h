#pragma once
// The command line of both programs: --help, --version and nothing else. The
// programs are configured at build time; these two options only describe them.

#include <optional>
#include <string_view>

namespace movri {

// What --help says about one program, besides the usage line, the files and
// the options, which every program shares.
struct ProgramHelp {
  std::string_view name;         // as typed in a shell: "movri-vsp-headless"
  std::string_view description;  // what the program does and how to speak to it
};

// Answers --help (-h) and --version on stdout and refuses any other argument
// on stderr. Returns the exit status when the program should end here (0, or
// 2 for a refused argument), nullopt when it should run.
std::optional<int> answer_program_options(int argc, char** argv, const ProgramHelp& help);

}  // namespace movri
