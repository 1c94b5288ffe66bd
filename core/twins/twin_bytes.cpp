#include "core/twins/twin_bytes.h"

namespace movri {

namespace {

constexpr std::string_view digits = "0123456789abcdef";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_text(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string quoted_text(std::string_view bytes) {
  std::string text = "\"";
  for (unsigned char byte : bytes) {
    switch (byte) {
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      default:
        if (byte >= 0x20 && byte <= 0x7e) {
          text += static_cast<char>(byte);
        } else {
          text += "\\x";
          text += digits[byte >> 4];
          text += digits[byte & 15];
        }
    }
  }
  return text + '"';
}

bool reads_as_text(std::string_view bytes) {
  for (unsigned char byte : bytes)
    if ((byte < 0x20 || byte > 0x7e) && byte != '\r' && byte != '\n' && byte != '\t') return false;
  return !bytes.empty();
}

int hex_pair(std::string_view word) {
  if (word.size() != 2) return -1;
  int high = hex_digit(word[0]);
  int low = hex_digit(word[1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

Result<std::vector<Word>> split_words(std::string_view line) {
  std::vector<Word> words;
  std::size_t at = 0;
  while (at < line.size()) {
    char c = line[at];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++at;
      continue;
    }
    if (c == '#') break;
    if (c == '/') {
      // A regular expression keeps its escapes for the regex engine; only \/ ends nothing.
      Word word{{}, false, true};
      ++at;
      bool closed = false;
      while (at < line.size()) {
        if (line[at] == '\\' && at + 1 < line.size()) {
          if (line[at + 1] != '/') word.text += '\\';
          word.text += line[at + 1];
          at += 2;
          continue;
        }
        if (line[at] == '/') {
          closed = true;
          ++at;
          break;
        }
        word.text += line[at++];
      }
      if (!closed) return fail("a regular expression begun with / has no closing /");
      words.push_back(std::move(word));
      continue;
    }
    if (c != '"') {
      std::size_t end = line.find_first_of(" \t\r", at);
      if (end == std::string_view::npos) end = line.size();
      words.push_back({std::string(line.substr(at, end - at)), false, false});
      at = end;
      continue;
    }
    Word word{{}, true, false};
    ++at;
    bool closed = false;
    while (at < line.size()) {
      char d = line[at++];
      if (d == '"') {
        closed = true;
        break;
      }
      if (d != '\\') {
        word.text += d;
        continue;
      }
      if (at >= line.size()) break;
      char e = line[at++];
      switch (e) {
        case 'r': word.text += '\r'; break;
        case 'n': word.text += '\n'; break;
        case 't': word.text += '\t'; break;
        case '0': word.text += '\0'; break;
        case '\\': word.text += '\\'; break;
        case '"': word.text += '"'; break;
        case 'x': {
          int byte = at + 2 <= line.size() ? hex_pair(line.substr(at, 2)) : -1;
          if (byte < 0) return fail("\\x must be followed by two hex digits");
          word.text += static_cast<char>(byte);
          at += 2;
          break;
        }
        default:
          return fail(std::string("unknown escape \\") + e + " (use \\r \\n \\t \\0 \\\\ \\\" or \\xHH)");
      }
    }
    if (!closed) return fail("a text begun with \" has no closing \"");
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace movri
