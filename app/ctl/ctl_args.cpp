/*
 * Turns the command line's words into a CtlRequest, or into one error text for the user.
 * parse_ctl_args settles help, version and the verb; parse_verb_words then goes over the remaining
 * words in two steps. The first takes the options and gathers the plain words, the second checks
 * the number and meaning of the plain words for that verb. Options must be read first, because
 * some of them, such as replay's --port, change how the plain words are understood. What remains
 * of the plain words becomes the request's names.
 */
#include "app/ctl/ctl_args.h"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace movri::ctl {
namespace {

struct VerbName {
  std::string_view name;
  Verb verb;
};

// Matched by exact spelling. help and version are not here because parse_ctl_args answers them
// before it looks at this table.
constexpr std::array verbs{
    VerbName{"list", Verb::list},         VerbName{"create", Verb::create}, VerbName{"remove", Verb::remove},
    VerbName{"save", Verb::save},         VerbName{"unsave", Verb::unsave}, VerbName{"settings", Verb::settings},
    VerbName{"pace", Verb::pace},         VerbName{"monitor", Verb::monitor}, VerbName{"run", Verb::run},
    VerbName{"lines", Verb::lines},       VerbName{"exec", Verb::exec},   VerbName{"replay", Verb::replay},
    VerbName{"devices", Verb::devices},
    VerbName{"serve", Verb::serve},         VerbName{"unserve", Verb::unserve},
    VerbName{"share", Verb::share},         VerbName{"unshare", Verb::unshare},
    VerbName{"fault", Verb::fault},
};

// fault's options: the member of vsp_set_faults each sets, and whether it
// takes a probability (else a whole number).
struct FaultOption {
  std::string_view option;
  std::string_view member;
  bool probability;
};

// The parser uses this table both to recognise an option and to choose how its number is read, so
// a further option of either kind needs only a row here.
constexpr std::array fault_options{
    FaultOption{"--seed", "seed", false},       FaultOption{"--delay", "delay_ms", false},
    FaultOption{"--jitter", "jitter_ms", false}, FaultOption{"--drop", "drop", true},
    FaultOption{"--flip", "flip", true},        FaultOption{"--noise", "noise", true},
    FaultOption{"--noise-bytes", "noise_bytes", false}, FaultOption{"--stall", "stall", true},
    FaultOption{"--stall-ms", "stall_ms", false}, FaultOption{"--hangup", "hangup", true},
    FaultOption{"--hangup-ms", "hangup_ms", false}, FaultOption{"--parity", "parity", true},
    FaultOption{"--framing", "framing", true},
};

// The number as JSON writes it (the shortest text that reads back the
// same), or nothing when text is not one: a decimal for a probability, else
// a whole number.
std::optional<std::string> json_number(std::string_view text, bool probability) {
  std::array<char, 32> written{};
  if (probability) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "0.5x" is refused. "0.50" is accepted and written back as
    // "0.5".
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    auto out = std::to_chars(written.data(), written.data() + written.size(), value);
    return std::string(written.data(), out.ptr);
  }
  // Reading into an unsigned type refuses a minus sign, and a number too large for it is an error
  // as well. "007" comes back as "7", since JSON allows no leading zeros.
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::to_string(value);
}

CtlRequest only(Verb verb) {
  CtlRequest request;
  request.verb = verb;
  return request;
}

// A lone "-" counts as a plain word, while "-5" and "--" count as options.
bool is_option(std::string_view argument) { return argument.size() > 1 && argument.starts_with("-"); }

// a_to_b and b_to_a need no quotes in a shell; 'a>b' and 'b>a' (quoted, or
// a shell makes a file of b) are still taken.
Result<RawDirection> parse_raw_direction(std::string_view text) {
  if (text == "a_to_b" || text == "a>b") return RawDirection::a_to_b;
  if (text == "b_to_a" || text == "b>a") return RawDirection::b_to_a;
  return fail("--raw takes a_to_b or b_to_a, not '" + std::string(text) + "'");
}

// The words after the verb: options it knows, and its plain arguments.
Result<CtlRequest> parse_verb_words(Verb verb, const std::vector<std::string_view>& words) {
  CtlRequest request = only(verb);
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    // Moves i on to the value, so the loop does not read it again as a word of its own. The next
    // word is taken whatever it looks like, even if it starts with a dash.
    auto value = [&](std::string_view option) -> Result<std::string> {
      if (i + 1 >= words.size()) return fail(std::string(option) + " needs a value");
      return std::string(words[++i]);
    };
    bool supervises = verb == Verb::run || verb == Verb::exec;
    // Ends the parsing for run and exec: the words after "--" go to the command untouched, options
    // included. For the other verbs "--" falls through to the unknown option error.
    if (supervises && word == "--") {
      request.command.assign(words.begin() + i + 1, words.end());
      if (request.command.empty()) return fail("nothing to run after '--'");
      break;
    }
    if (!is_option(word)) {
      plain.emplace_back(word);
    } else if ((verb == Verb::list || verb == Verb::devices) && word == "--json") {
      request.json = true;
    } else if (verb == Verb::lines && (word == "--dtr" || word == "--rts" || word == "--ri")) {
      auto text = value(word);
      if (!text) return fail(text.error());
      if (*text != "on" && *text != "off") return fail(std::string(word) + " takes on or off, not '" + *text + "'");
      (word == "--dtr" ? request.dtr : word == "--rts" ? request.rts : request.ri) = *text == "on";
    } else if (verb == Verb::replay && word == "--at-once") {
      request.at_once = true;
    } else if (verb == Verb::replay && word == "--port") {
      auto path = value(word);
      if (!path) return fail(path.error());
      request.port = std::move(*path);
    } else if (verb == Verb::replay && word == "--rules") {
      auto path = value(word);
      if (!path) return fail(path.error());
      request.rules = std::move(*path);
    } else if ((verb == Verb::lines || verb == Verb::replay || verb == Verb::serve || verb == Verb::unserve ||
                verb == Verb::share) && word == "--side") {
      auto text = value(word);
      if (!text) return fail(text.error());
      if (*text != "a" && *text != "b" && *text != "A" && *text != "B")
        return fail("--side takes a or b, not '" + *text + "'");
      // Stored in lower case, so later code sees only "a" or "b".
      request.side = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>((*text)[0]))));
    } else if (verb == Verb::lines && word == "--break") {
      auto text = value(word);
      if (!text) return fail(text.error());
      int ms = 0;
      auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
      // Comparing end with the end of the text refuses "250ms", where reading stops at the "m". An
      // empty text or a number too big for int sets error instead.
      if (error != std::errc() || end != text->data() + text->size() || ms < 1 || ms > 10000)
        return fail("--break takes the break's length in milliseconds, from 1 to 10000, not '" + *text + "'");
      request.break_ms = ms;
    } else if (verb == Verb::serve && word == "--listen") {
      auto address = value(word);
      if (!address) return fail(address.error());
      request.listen = std::move(*address);
    } else if (verb == Verb::share && word == "--read-only") {
      request.read_only = true;
    } else if (verb == Verb::serve && word == "--raw") {
      request.serve_raw = true;
    } else if (supervises && word == "--lines") {
      request.lines_required = true;
    } else if (verb == Verb::create && word == "--save") {
      request.save = true;
    } else if (verb == Verb::create && word == "--remote") {
      auto address = value(word);
      if (!address) return fail(address.error());
      request.remote = std::move(*address);
    } else if (verb == Verb::create && word == "--device") {
      auto path = value(word);
      if (!path) return fail(path.error());
      request.device = std::move(*path);
    } else if (verb == Verb::fault && [&] {
                 // Asks the table whether the word is a fault option at all, so that a word it
                 // does not have goes on to the branches below.
                 for (const auto& each : fault_options)
                   if (word == each.option) return true;
                 return false;
               }()) {
      auto text = value(word);
      if (!text) return fail(text.error());
      for (const auto& each : fault_options) {
        if (word != each.option) continue;
        auto number = json_number(*text, each.probability);
        if (!number)
          return fail(std::string(word) + (each.probability ? " takes a probability from 0 to 1" : " takes a whole number") +
                      ", not '" + *text + "'");
        // Appended in the order given; an option given twice is in the list twice.
        request.fault_options.emplace_back(each.member, *number);
      }
    } else if (verb == Verb::monitor && word == "--raw") {
      // Here --raw needs a direction after it, whereas for serve it is a plain switch.
      auto text = value(word);
      if (!text) return fail(text.error());
      auto direction = parse_raw_direction(*text);
      if (!direction) return fail(direction.error());
      request.raw = *direction;
    } else {
      // An option of another verb ends here too, since each option branch also tests the verb:
      // "list --side a" reports --side as unknown.
      return fail("unknown option '" + std::string(word) + "'");
    }
  }

  // Checks the number of plain words against both limits. The error names either what is missing
  // or the first word too many, which is plain[most].
  auto count = [&](std::size_t least, std::size_t most, std::string_view what) -> Status<> {
    if (plain.size() < least) return fail("missing " + std::string(what));
    if (plain.size() > most) return fail("unexpected argument '" + plain[most] + "'");
    return Unit{};
  };
  // The largest size_t, so the check for too many words cannot fail.
  constexpr std::size_t any = static_cast<std::size_t>(-1);
  Status<> counted;
  switch (verb) {
    case Verb::list:
    case Verb::devices:
      counted = count(0, 0, "");
      break;
    case Verb::create:
      counted = count(0, 1, "");
      break;
    case Verb::remove:
    case Verb::run:
    case Verb::exec:
      counted = count(1, any, "the pair's NAME");
      break;
    case Verb::pace:
      // The text for a missing word depends on how far the user got: with no words the name is
      // missing, with one the on or off.
      counted = count(2, 2, plain.empty() ? "the pair's NAME" : "on or off");
      // plain[1] exists only if the count was right, hence the test of counted first. A failed
      // count is reported once, after the switch.
      if (counted && plain[1] != "on" && plain[1] != "off") return fail("pace takes on or off, not '" + plain[1] + "'");
      if (counted) request.pacing_on = plain[1] == "on";
      // Removes on or off, so that only the pair's name is left for names.
      if (counted) plain.pop_back();
      break;
    case Verb::fault:
      counted = count(1, 3, "the pair's NAME");
      if (counted && plain.size() >= 2) {
        // Index of the word that may be a direction: 1 normally, 2 after "off". "fault p off
        // a_to_b" sets fault_off and the direction a_to_b, while "fault p off" has no third word
        // and leaves fault_dir unset.
        std::size_t dir_at = 1;
        if (plain[1] == "off") request.fault_off = true, dir_at = 2;
        else if (plain.size() > 2) return fail("unexpected argument '" + plain[2] + "'");
        if (plain.size() > dir_at) {
          auto direction = parse_raw_direction(plain[dir_at]);
          // Words its own error, because the text from parse_raw_direction speaks of --raw.
          if (!direction) return fail("fault takes a_to_b or b_to_a, not '" + plain[dir_at] + "'");
          request.fault_dir = *direction == RawDirection::a_to_b ? "a_to_b" : "b_to_a";
        }
        plain.resize(1);
      }
      if (counted && request.fault_off && !request.fault_options.empty())
        return fail("fault NAME off takes no fault options");
      // Only options make a direction necessary; "fault p" alone passes.
      if (counted && !request.fault_dir && !request.fault_off && !request.fault_options.empty())
        return fail("say which direction the faults go: a_to_b or b_to_a");
      break;
    case Verb::replay:
      // With --port the first word is the recording: there is no pair to name.
      if (request.port) plain.insert(plain.begin(), *request.port);
      // The port's path now stands where a pair's name would, so both forms share this count.
      // "replay --port P rec" gives the name P and the recording rec, just as "replay p rec" gives
      // p and rec.
      counted = count(1, 2, "the pair's NAME");
      if (counted && plain.size() == 2) request.recording = plain[1];
      if (counted && plain.size() == 2) plain.pop_back();
      // A recording is optional only when --rules is given.
      if (counted && !request.recording && !request.rules) return fail("replay needs a recording FILE, --rules RULES or both");
      break;
    case Verb::unshare:
      counted = count(2, 2, plain.empty() ? "the pair's NAME" : "the TAP to remove");
      if (counted) request.tap = plain[1];
      if (counted) plain.pop_back();
      break;
    default:
      // The verbs without a case of their own take exactly one pair.
      counted = count(1, 1, "the pair's NAME");
      break;
  }
  if (!counted) return fail(counted.error());
  // A side is needed only to change a line or send a break; "lines p" without these options
  // passes.
  if (verb == Verb::lines && !request.side && (request.dtr || request.rts || request.ri || request.break_ms))
    return fail("say which side with --side a or --side b");
  if (request.remote && request.device) return fail("a pair is remote or has a device: give --remote or --device, not both");
  // Only exec insists on a command: "run p" without "--" passes here.
  if (verb == Verb::exec && request.command.empty()) return fail("exec needs the command to run after '--'");
  request.names = std::move(plain);
  return request;
}

}  // namespace

Result<CtlRequest> parse_ctl_args(const std::vector<std::string_view>& arguments) {
  // --help and --version answer whatever else is given, up to a run's command.
  for (std::string_view argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return only(Verb::help);
  }
  if (arguments.empty()) return fail("missing command");
  std::string_view first = arguments.front();
  // Looked for only as the first word, so "list --version" fails as an unknown option.
  if (first == "--version") return only(Verb::version);
  for (const auto& [name, verb] : verbs) {
    if (first == name) return parse_verb_words(verb, {arguments.begin() + 1, arguments.end()});
  }
  // The word is refused either way; this only picks the wording that suits it.
  if (is_option(first)) return fail("unknown option '" + std::string(first) + "'");
  return fail("unknown command '" + std::string(first) + "'");
}

}  // namespace movri::ctl
