#include "core/twins/twin_rules.h"

#include "core/twins/twin_bytes.h"

#include <charconv>

namespace movri {

namespace {

bool is_keyword(const Word& word) {
  return !word.quoted && !word.slashed &&
         (word.text == "send" || word.text == "set" || word.text == "break" || word.text == "after" ||
          checksum_named(word.text));
}

std::optional<long long> number(std::string_view word, long long low, long long high) {
  long long value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) return std::nullopt;
  return value;
}

// ECMAScript's . leaves out line ends, which are bytes like any other here.
std::string any_byte_dots(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    char c = pattern[at];
    if (c == '\\' && at + 1 < pattern.size()) {
      out += c;
      out += pattern[++at];
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    if (c == '.' && !in_class)
      out += "[\\s\\S]";
    else
      out += c;
  }
  return out;
}

// Reads words[at...] as an answer up to the next keyword; at is left after it.
Result<RuleAnswer> read_answer(const std::vector<Word>& words, std::size_t& at, std::size_t groups) {
  RuleAnswer answer;
  for (; at < words.size() && !is_keyword(words[at]); ++at) {
    const Word& word = words[at];
    if (word.quoted) {
      answer.pieces.push_back({word.text, -1});
    } else if (word.text.starts_with('$')) {
      auto group = number(std::string_view(word.text).substr(1), 0, 99);
      if (!group || static_cast<std::size_t>(*group) > groups)
        return fail("'" + word.text + "' names no group of the pattern (it has " + std::to_string(groups) + ")");
      answer.pieces.push_back({{}, static_cast<int>(*group)});
    } else if (int byte = hex_pair(word.text); byte >= 0 && !word.slashed) {
      answer.pieces.push_back({std::string(1, static_cast<char>(byte)), -1});
    } else {
      return fail("'" + word.text + "' is not a hex pair, a quoted text or a $N group");
    }
  }
  if (answer.pieces.empty()) return fail("send is followed by no bytes");
  if (at < words.size()) {
    if (auto checksum = checksum_named(words[at].text)) {
      answer.checksum = checksum;
      ++at;
    }
  }
  return answer;
}

Result<std::int64_t> read_delay(const std::vector<Word>& words, std::size_t& at) {
  if (at + 1 >= words.size()) return fail("after is followed by milliseconds (after 20)");
  auto ms = number(words[at + 1].text, 0, 600'000);
  if (!ms) return fail("'" + words[at + 1].text + "' is not a number of milliseconds from 0 to 600000");
  at += 2;
  return *ms;
}

Result<TwinRule> read_rule(const std::vector<Word>& words) {
  TwinRule rule;
  std::size_t at = 1;
  if (at >= words.size() || is_keyword(words[at])) return fail("on is followed by the bytes to answer");
  if (words[at].slashed) {
    try {
      rule.pattern.emplace(any_byte_dots(words[at].text), std::regex::ECMAScript | std::regex::optimize);
    } catch (const std::regex_error&) {
      return fail("/" + words[at].text + "/ is not a regular expression");
    }
    rule.groups = rule.pattern->mark_count();
    ++at;
  } else {
    for (; at < words.size() && !is_keyword(words[at]); ++at) {
      const Word& word = words[at];
      int byte = hex_pair(word.text);
      if (word.quoted)
        rule.exact += word.text;
      else if (byte >= 0 && !word.slashed)
        rule.exact += static_cast<char>(byte);
      else
        return fail("'" + word.text + "' is not a hex pair, a quoted text or a /regular expression/");
    }
    if (rule.exact.empty()) return fail("on is followed by the bytes to answer");
  }
  bool does_something = false;
  while (at < words.size()) {
    const std::string& word = words[at].text;
    if (word == "send") {
      ++at;
      auto answer = read_answer(words, at, rule.groups);
      if (!answer) return Failure{answer.error()};
      answer->delay_ms = rule.answer.delay_ms;
      rule.answer = std::move(*answer);
      does_something = true;
    } else if (word == "set") {
      if (at + 2 >= words.size()) return fail("set is followed by a line and on or off (set dtr on)");
      const std::string& name = words[at + 1].text;
      const std::string& state = words[at + 2].text;
      std::optional<LineEventKind> kind;
      if (name == "dtr") kind = LineEventKind::dtr;
      if (name == "rts") kind = LineEventKind::rts;
      if (name == "ri") kind = LineEventKind::ri;
      if (!kind) return fail("'" + name + "' is not a line a twin sets (dtr, rts or ri)");
      if (state != "on" && state != "off") return fail("'" + state + "' is not on or off");
      rule.lines.push_back({*kind, state == "on"});
      at += 3;
      does_something = true;
    } else if (word == "break") {
      rule.lines.push_back({LineEventKind::break_sent, true});
      ++at;
      does_something = true;
    } else if (word == "after") {
      auto delay = read_delay(words, at);
      if (!delay) return Failure{delay.error()};
      rule.answer.delay_ms = *delay;
    } else {
      return fail("'" + word + "' is not send, set, break or after");
    }
  }
  if (!does_something) return fail("the rule does nothing: give it send, set or break");
  return rule;
}

std::string answer_with(const RuleAnswer& answer, const std::smatch* match) {
  std::string bytes;
  for (const auto& piece : answer.pieces) {
    if (piece.group < 0)
      bytes += piece.bytes;
    else if (match)
      bytes += (*match)[piece.group].str();
  }
  if (answer.checksum) bytes += checksum_bytes(*answer.checksum, bytes);
  return bytes;
}

}  // namespace

Result<TwinRules> read_rules(std::string_view text) {
  TwinRules rules;
  int number_of_line = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number_of_line;
    auto here = [number_of_line](const std::string& what) {
      return fail("line " + std::to_string(number_of_line) + ": " + what);
    };
    auto words = split_words(line);
    if (!words) return here(words.error());
    if (words->empty()) continue;
    const auto& w = *words;
    const std::string& first = w[0].quoted ? std::string() : w[0].text;
    if (first == "window" || first == "idle") {
      auto value = w.size() == 2 ? number(w[1].text, first == "window" ? 1 : 0, first == "window" ? 65536 : 600'000)
                                 : std::nullopt;
      if (!value) return here(first == "window" ? "window is followed by a number of bytes from 1 to 65536"
                                                : "idle is followed by milliseconds from 0 to 600000");
      if (first == "window")
        rules.window = static_cast<std::size_t>(*value);
      else
        rules.idle_ms = *value;
    } else if (first == "on") {
      auto rule = read_rule(w);
      if (!rule) return here(rule.error());
      rule->line_number = number_of_line;
      rules.rules.push_back(std::move(*rule));
    } else if (first == "default") {
      if (w.size() == 2 && w[1].text == "silence" && !w[1].quoted) {
        rules.default_answer.reset();
        continue;
      }
      if (w.size() < 3 || w[1].quoted || w[1].text != "send")
        return here("default is followed by send and the bytes, or by silence");
      std::size_t at = 2;
      auto answer = read_answer(w, at, 0);
      if (!answer) return here(answer.error());
      if (at < w.size() && w[at].text == "after") {
        auto delay = read_delay(w, at);
        if (!delay) return here(delay.error());
        answer->delay_ms = *delay;
      }
      if (at < w.size()) return here("'" + w[at].text + "' after the default answer is not after MS");
      rules.default_answer = std::move(*answer);
    } else {
      return here("'" + (w[0].quoted ? "\"" + w[0].text + "\"" : w[0].text) +
                  "' begins no statement (on, default, window or idle)");
    }
  }
  return rules;
}

std::optional<RuleMatch> match_rules(const TwinRules& rules, std::string_view window) {
  std::optional<RuleMatch> best;
  std::string subject(window);
  for (const auto& rule : rules.rules) {
    RuleMatch found;
    std::smatch match;
    if (rule.pattern) {
      bool found_one = false;
      try {
        found_one = std::regex_search(subject, match, *rule.pattern);
      } catch (const std::regex_error&) {
        // Too complex for the engine over this window: the rule does not match it.
      }
      if (!found_one) continue;
      if (match.length(0) == 0) continue;  // an empty match would answer every byte, and none
      found.start = static_cast<std::size_t>(match.position(0));
      found.end = found.start + static_cast<std::size_t>(match.length(0));
    } else {
      std::size_t at = window.find(rule.exact);
      if (at == std::string_view::npos) continue;
      found.start = at;
      found.end = at + rule.exact.size();
    }
    if (best && best->start <= found.start) continue;
    if (!rule.answer.pieces.empty())
      found.actions.push_back({answer_with(rule.answer, rule.pattern ? &match : nullptr), std::nullopt});
    for (const auto& line : rule.lines) found.actions.push_back({{}, line});
    found.delay_ms = rule.answer.delay_ms;
    best = std::move(found);
  }
  return best;
}

std::string answer_bytes(const RuleAnswer& answer) { return answer_with(answer, nullptr); }

}  // namespace movri
