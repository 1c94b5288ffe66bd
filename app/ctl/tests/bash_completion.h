#pragma once
// The package's bash completion of movri-vsp-ctl, asked as bash asks it:
// what it offers for the last of the words typed so far.

#include "app/ctl/tests/ctl_process.h"

#include <string>
#include <vector>

namespace movri::testing {

// words[0] is "movri-vsp-ctl"; the answer is one word offered a line.
inline Finished completions(const std::vector<std::string>& words, const Environment& environment) {
  std::vector<std::string> arguments{"/bin/bash", "-c",
                                     "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _movri_vsp_ctl; "
                                     "if ((${#COMPREPLY[@]})); then printf '%s\\n' \"${COMPREPLY[@]}\"; fi",
                                     MOVRI_CTL_COMPLETION};
  arguments.insert(arguments.end(), words.begin(), words.end());
  return run_program(arguments, environment);
}

}  // namespace movri::testing
