#pragma once
// The command line of both programs: --help, --version and, for a program that
// has one, a mode of its own (the headless host's --serve). The programs are
// configured at build time; no option changes what they are.

#include <optional>
#include <string_view>

namespace movri {

// What --help says about one program, besides the usage line, the files and
// the options, which every program shares.
struct ProgramHelp {
  std::string_view name;         // as typed in a shell: "movri-vsp-headless"
  std::string_view description;  // what the program does and how to speak to it
  std::string_view mode = {};       // the one option that picks another way to run: "--serve"
  std::string_view mode_help = {};  // its line in the options' help
};

// Answers --help (-h) and --version on stdout and refuses any other argument
// but the program's mode on stderr. Returns the exit status when the program
// should end here (0, or 2 for a refused argument), nullopt when it should run.
std::optional<int> answer_program_options(int argc, char** argv, const ProgramHelp& help);

// Whether the program's mode was given (once answer_program_options let it run).
bool mode_given(int argc, char** argv, const ProgramHelp& help);

}  // namespace movri
