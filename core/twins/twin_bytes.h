#pragma once
// Bytes as a twin's files write them, for a person to read and edit: hex
// pairs ("01 03 0a") or text between double quotes with C escapes
// ("AT\r\n", "\x01\0"), and the words of one line split the same way for
// the recording and the rule file.

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace movri {

// "01 03 0a": lower-case hex pairs separated by spaces.
std::string hex_text(std::string_view bytes);
// "\"AT\\r\\n\"": between quotes, printable ASCII as it is and every other
// byte escaped (\r \n \t \0 \\ \" or \xHH).
std::string quoted_text(std::string_view bytes);
// Whether quoted_text says these bytes more plainly than hex_text: they are
// all printable ASCII, or \r \n \t.
bool reads_as_text(std::string_view bytes);

// One word of a line: a quoted text (with its escapes undone, quoted true)
// or a run of characters up to a space.
struct Word {
  std::string text;
  bool quoted = false;
  bool slashed = false;  // /.../: a regular expression, as written between the slashes
};

// The words of line; '#' outside quotes begins a comment. The error says
// what is wrong in words (the caller adds the line's number).
Result<std::vector<Word>> split_words(std::string_view line);

// The byte a hex pair names, or -1.
int hex_pair(std::string_view word);

}  // namespace movri
