/*
 * Translates core texts to English by matching them against rows of literals and holes, parsed
 * from the compiled-in JSON on first use. Rows are tried in table order and the first that fits
 * the whole text wins. Its captured parts then fill the English sentence, and a {more} part goes
 * back through the same lookup, so filled and english_core_text call each other.
 */
#include "app/ctl/core_text.h"

#include "app/ctl/core_texts_table.h"
#include "base/json.h"

#include <map>
#include <vector>

namespace movri::ctl {
namespace {

// A row's core text cut at its holes: literals[0] hole[0] literals[1] ... literals[n].
struct Row {
  // Holds one entry more than holes, empty ones included, so the literal after any hole can be
  // read without a check.
  std::vector<std::string> literals;
  std::vector<std::string> holes;
  std::string english;
};

Row compile(const std::string& core, std::string english) {
  Row row;
  row.english = std::move(english);
  std::size_t at = 0;
  while (true) {
    // "ab{x}c{y}" gives the literals "ab", "c" and "" and the holes x and y. A brace that is never
    // closed stays part of the last literal.
    std::size_t open = core.find('{', at);
    std::size_t close = open == std::string::npos ? open : core.find('}', open);
    if (close == std::string::npos) break;
    row.literals.push_back(core.substr(at, open - at));
    row.holes.push_back(core.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  row.literals.push_back(core.substr(at));
  return row;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> compiled = [] {
    std::vector<Row> all;
    for (const Json& group : Json::parse(core_texts_table)) {
      for (const Json& row : group.at("rows")) all.push_back(compile(row.at(0), row.at(1)));
    }
    return all;
  }();
  return compiled;
}

// Whether text from `from` on fits the row from its hole `hole` on; each hole
// takes as little as it can, the last what is left (as the window's table does).
bool fits(const Row& row, std::size_t hole, std::string_view text, std::vector<std::string_view>& parts) {
  // Text left over means the row does not fit, which makes the caller try a longer part. With
  // "{a}: {b}", the text "x: y: z" gives a = "x" and b = "y: z".
  if (hole == row.holes.size()) return text.empty();
  const std::string& next = row.literals[hole + 1];
  for (std::size_t length = 0; length <= text.size(); ++length) {
    std::string_view rest = text.substr(length);
    if (!rest.starts_with(next)) continue;
    parts[hole] = text.substr(0, length);
    if (fits(row, hole + 1, rest.substr(next.size()), parts)) return true;
  }
  return false;
}

std::string filled(const Row& row, const std::vector<std::string_view>& parts) {
  std::map<std::string, std::string, std::less<>> values;
  for (std::size_t i = 0; i < row.holes.size(); ++i) {
    // emplace keeps the first value if a hole's name occurs twice in the core text.
    values.emplace(row.holes[i], row.holes[i] == "more" ? english_core_text(parts[i]) : std::string(parts[i]));
  }
  std::string english;
  std::size_t at = 0;
  while (at < row.english.size()) {
    std::size_t open = row.english.find('{', at);
    std::size_t close = open == std::string::npos ? open : row.english.find('}', open);
    if (close == std::string::npos) break;
    english += row.english.substr(at, open - at);
    auto value = values.find(std::string_view(row.english).substr(open + 1, close - open - 1));
    // A hole the core text does not have is printed as written, braces included.
    english += value != values.end() ? value->second : row.english.substr(open, close - open + 1);
    at = close + 1;
  }
  return english + row.english.substr(std::min(at, row.english.size()));
}

}  // namespace

std::string english_core_text(std::string_view text) {
  for (const Row& row : rows()) {
    if (!text.starts_with(row.literals.front())) continue;
    std::vector<std::string_view> parts(row.holes.size());
    if (fits(row, 0, text.substr(row.literals.front().size()), parts)) return filled(row, parts);
  }
  return std::string(text);
}

}  // namespace movri::ctl
