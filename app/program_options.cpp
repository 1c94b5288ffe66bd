/*
 * Reads the command line of a program described by a ProgramHelp, and answers help and version
 * requests itself. answer_program_options() goes through the arguments before it answers, so a bad
 * one is refused even after --help; mode_given() then searches the same arguments for the
 * program's mode.
 */
#include "app/program_options.h"

#include "app/config.h"

#include <cstdio>
#include <string>

namespace movri {

namespace {

// Where both programs keep what they make; the same for the window and the headless host.
constexpr std::string_view files_help =
    "Files:\n"
    "  ~/.movri/vsp/NAME-a, ~/.movri/vsp/NAME-b\n"
    "      the two ports of the pair NAME, links to its pseudo-terminals\n"
    "      ($TMPDIR/movri-vsp-links, else /tmp/movri-vsp-links, when HOME is unset)\n"
    "  $XDG_CACHE_HOME/com.movri.vsp/movri-updates\n"
    "      downloaded updates (~/.cache/com.movri.vsp/movri-updates when\n"
    "      XDG_CACHE_HOME is unset)\n";

constexpr std::string_view options_help =
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  print the version and exit\n";

enum class Answer { run, help, version };

std::string help_text(const ProgramHelp& help) {
  std::string name(help.name);
  // With the mode "--serve" the usage reads "NAME [--serve | --help | --version]"; without one the
  // bracket starts at --help. mode_help follows the options with no separator, so it has to bring
  // its own indentation and newline.
  std::string mode = help.mode.empty() ? "" : std::string(help.mode) + " | ";
  return "Usage: " + name + " [" + mode + "--help | --version]\n\n" + std::string(help.description) + "\n" +
         std::string(files_help) + "\n" + std::string(options_help) + std::string(help.mode_help) +
         "\nVersion " + config::version + ". See " + name + "(1) for more.\n";
}

int refuse(const ProgramHelp& help, std::string_view what, std::string_view argument) {
  std::string name(help.name);
  std::string message = name + ": " + std::string(what) + " '" + std::string(argument) + "'\n" + "Try '" + name +
                        " --help' for more information.\n";
  std::fputs(message.c_str(), stderr);
  return 2;
}

}  // namespace

std::optional<int> answer_program_options(int argc, char** argv, const ProgramHelp& help) {
  Answer answer = Answer::run;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      answer = Answer::help;
    } else if (argument == "--version") {
      // Help wins over version in either order: "--help --version" stays at help, and "--version
      // --help" is overwritten above.
      if (answer == Answer::run) answer = Answer::version;
    } else if (!help.mode.empty() && argument == help.mode) {
      continue;
    } else if (argument.starts_with("-") && argument != "-") {
      // A lone "-" does not count as an option and gets the other message below.
      return refuse(help, "unknown option", argument);
    } else {
      return refuse(help, "unexpected argument", argument);
    }
  }
  switch (answer) {
    case Answer::run:
      return std::nullopt;
    case Answer::version:
      std::printf("%s\n", config::version);
      return 0;
    case Answer::help:
      std::fputs(help_text(help).c_str(), stdout);
      return 0;
  }
  return std::nullopt;
}

bool mode_given(int argc, char** argv, const ProgramHelp& help) {
  // An empty mode must not match an empty argument, hence the check here and in the loop above.
  for (int i = 1; i < argc; ++i)
    if (!help.mode.empty() && std::string_view(argv[i]) == help.mode) return true;
  return false;
}

}  // namespace movri
