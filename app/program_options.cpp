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
    "      ($TMPDIR/movri-vsp, else /tmp/movri-vsp, when HOME is unset)\n"
    "  $XDG_CACHE_HOME/com.movri.vsp/movri-updates\n"
    "      downloaded updates (~/.cache/com.movri.vsp/movri-updates when\n"
    "      XDG_CACHE_HOME is unset)\n";

constexpr std::string_view options_help =
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  print the version and exit\n";

enum class Answer { run, help, version };

void print(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

int refuse(const ProgramHelp& help, std::string_view what, std::string_view argument) {
  std::string name(help.name);
  print(stderr, name + ": " + std::string(what) + " '" + std::string(argument) + "'\n" +
                    "Try '" + name + " --help' for more information.\n");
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
      if (answer == Answer::run) answer = Answer::version;
    } else if (argument.starts_with("-") && argument != "-") {
      return refuse(help, "unknown option", argument);
    } else {
      return refuse(help, "unexpected argument", argument);
    }
  }
  switch (answer) {
    case Answer::run:
      return std::nullopt;
    case Answer::version:
      print(stdout, std::string(config::version) + "\n");
      return 0;
    case Answer::help:
      print(stdout, "Usage: " + std::string(help.name) + " [--help | --version]\n\n" + std::string(help.description) +
                        "\n" + std::string(files_help) + "\n" + std::string(options_help) + "\nVersion " +
                        config::version + ". See " + std::string(help.name) + "(1) for more.\n");
      return 0;
  }
  return std::nullopt;
}

}  // namespace movri
