#pragma once
// The core words its failures and states in Chinese, and they stay so on the
// wire; this tool says them in English, from the table the window uses
// (ui/src/coreTexts.json, compiled in). A row is a core text with {holes}
// for the parts that vary; a hole named {more} holds a text of its own,
// looked up again (an error's kind, then what failed, then why). Any other
// hole, and a text no row knows (the system's own words, a path), is kept.

#include <string>
#include <string_view>

namespace movri::ctl {

std::string english_core_text(std::string_view text);

}  // namespace movri::ctl
