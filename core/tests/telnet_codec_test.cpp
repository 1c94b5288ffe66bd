/*
 * Checks the telnet codec without a socket or a server: byte strings go in, and decoded data,
 * replies and commands are compared byte for byte. Sending and receiving are tested through a
 * codec object, which remembers negotiation, partial input and the server's reports between calls.
 * The commands for settings, lines, purge and break come from static functions that work from
 * their arguments alone. Tests that need a session start with the greeting, because the codec
 * judges later DO and WILL messages against what it has already offered or asked for.
 */
#include "core/remote/telnet_codec.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace movri {
namespace {

using namespace telnet;

using movri::testing::bytes;

// What decoding produces: the bytes meant for the program, and the bytes to send back to the
// server. Both strings are appended to, so one Decoded can collect several calls, as the split
// test does.
struct Decoded {
  std::string data;
  std::string replies;
};

// Starts with empty output on each call, so the result shows what this input alone produced.
// Anything carried over from earlier input lives in the codec.
Decoded decode(TelnetCodec& codec, const std::string& input) {
  Decoded out;
  codec.decode(input, out.data, out.replies);
  return out;
}

// A codec after the greeting, with the server's answers to it.
TelnetCodec negotiated(bool binary_both_ways) {
  TelnetCodec codec;
  codec.greeting();
  // DO BINARY accepts our WILL and WILL BINARY accepts our DO, which turns binary mode on in both
  // directions. The replies are dropped here; the negotiation test shows that these answers cause
  // none.
  if (binary_both_ways) decode(codec, bytes({iac, do_, binary, iac, will, binary}));
  return codec;
}

TEST(TelnetCodec, GreetingOffersAndAsksForTheOptionsItUses) {
  TelnetCodec codec;
  // The order matters because the whole string is compared: three offers (WILL), then two requests
  // (DO). COM-PORT-OPTION is only offered, so a later WILL for it from the server is news and gets
  // a DO.
  EXPECT_EQ(codec.greeting(), bytes({iac, will, binary, iac, will, suppress_go_ahead, iac, will, com_port_option,
                                     iac, do_, binary, iac, do_, suppress_go_ahead}));
}

TEST(TelnetCodec, EscapesDataForTheServer) {
  struct Case {
    std::string label;
    bool binary;
    std::string input;
    std::string output;
  };
  // Doubling 0xFF does not depend on the mode, but padding CR does. Without binary mode, CR x 0xFF
  // becomes CR NUL x 0xFF 0xFF, while in binary mode CR LF passes unchanged.
  const std::vector<Case> cases = {
      {"IAC doubled", true, bytes({0xff}), bytes({0xff, 0xff})},
      {"IAC pairs doubled", true, bytes({'a', 0xff, 0xff, 'b'}), bytes({'a', 0xff, 0xff, 0xff, 0xff, 'b'})},
      {"other bytes as they are", true, bytes({0, 0xf0, 0xfa, 0xfe, '\r', '\n'}),
       bytes({0, 0xf0, 0xfa, 0xfe, '\r', '\n'})},
      {"CR padded without binary mode", false, bytes({'\r', 'x', 0xff}), bytes({'\r', 0, 'x', 0xff, 0xff})},
  };
  for (const auto& c : cases) {
    TelnetCodec codec = negotiated(c.binary);
    std::string out;
    codec.encode(c.input, out);
    EXPECT_EQ(out, c.output) << c.label;
  }
}

TEST(TelnetCodec, DecodesDataFromTheServer) {
  struct Case {
    std::string label;
    bool binary;
    std::string input;
    std::string data;
  };
  // Without binary mode only a NUL directly after a CR is dropped: CR NUL CR LF NUL gives CR CR LF
  // NUL, and the last NUL stays because it follows LF.
  const std::vector<Case> cases = {
      {"IAC IAC is one 0xFF", true, bytes({'a', 0xff, 0xff, 'b'}), bytes({'a', 0xff, 'b'})},
      {"two-byte commands carry nothing", true, bytes({'a', iac, 241, iac, 242, iac, 249, 'b'}), "ab"},
      {"CR NUL kept in binary mode", true, bytes({'\r', 0}), bytes({'\r', 0})},
      {"CR NUL is CR without it", false, bytes({'\r', 0, '\r', '\n', 0}), bytes({'\r', '\r', '\n', 0})},
      {"subnegotiation carries nothing", true, bytes({'a', iac, sb, com_port_option, 107, 0x30, iac, se, 'b'}), "ab"},
  };
  for (const auto& c : cases) {
    TelnetCodec codec = negotiated(c.binary);
    EXPECT_EQ(decode(codec, c.input).data, c.data) << c.label;
  }
}

TEST(TelnetCodec, AnswersNegotiationOnlyWhenSomethingChanges) {
  // Two options the codec does not support, so the server's WILL must get DONT and its DO must get
  // WONT.
  constexpr int terminal_type = 24, linemode = 34;
  struct Case {
    std::string label;
    std::string input;
    std::string replies;
    bool com_port_answered;
    bool com_port_accepted;
  };
  // Replying only to a change keeps two ends from answering each other forever. The second WILL
  // ECHO gets nothing because echo is already on, and DO BINARY gets nothing because it answers
  // our offer, yet the DONT after it turns the option off and earns a WONT. For COM-PORT-OPTION,
  // DO or DONT counts as the answer to our offer; the server's own WILL leaves both flags false.
  const std::vector<Case> cases = {
      {"answers to our offers", bytes({iac, do_, binary, iac, will, binary, iac, do_, suppress_go_ahead}), "", false,
       false},
      {"COM-PORT-OPTION accepted", bytes({iac, do_, com_port_option}), "", true, true},
      {"COM-PORT-OPTION refused", bytes({iac, dont, com_port_option}), "", true, false},
      {"server's echo taken once", bytes({iac, will, echo, iac, will, echo}), bytes({iac, do_, echo}), false, false},
      {"server's COM-PORT-OPTION taken", bytes({iac, will, com_port_option}), bytes({iac, do_, com_port_option}),
       false, false},
      {"unknown server option refused", bytes({iac, will, terminal_type}), bytes({iac, dont, terminal_type}), false,
       false},
      {"unknown option for us refused", bytes({iac, do_, linemode}), bytes({iac, wont, linemode}), false, false},
      {"enabled option turned off", bytes({iac, do_, binary, iac, dont, binary}), bytes({iac, wont, binary}), false,
       false},
      {"refusal of our request needs no answer", bytes({iac, wont, binary, iac, wont, binary}), "", false, false},
      {"our own requests echoed back settle", bytes({iac, will, binary, iac, do_, binary, iac, will, binary}), "",
       false, false},
  };
  for (const auto& c : cases) {
    TelnetCodec codec;
    codec.greeting();
    auto out = decode(codec, c.input);
    EXPECT_EQ(out.replies, c.replies) << c.label;
    EXPECT_EQ(out.data, "") << c.label;
    EXPECT_EQ(codec.com_port_answered(), c.com_port_answered) << c.label;
    EXPECT_EQ(codec.com_port_accepted(), c.com_port_accepted) << c.label;
  }
}

TEST(TelnetCodec, SettingsBecomeComPortCommands) {
  LineSettings local{115200, 115200, std::nullopt, std::nullopt, 1, false, false};
  LineSettings framed{9600, 9600, 7, Parity::even, 2, true, false};
  LineSettings hung_up{0, 0, std::nullopt, std::nullopt, 1, false, true};
  // Builds the expected bytes of a client command. A 0xFF in the value is doubled, since a single
  // one would be read as IAC and could end the subnegotiation early.
  auto command = [](int which, std::initializer_list<int> value) {
    std::string out = bytes({iac, sb, com_port_option, which});
    for (int byte : value) out += byte == 0xff ? bytes({0xff, 0xff}) : bytes({byte});
    return out + bytes({iac, se});
  };
  struct Case {
    std::string label;
    ComPortSettings settings;
    // The settings sent before; nullopt means nothing was sent yet, so every setting that has a
    // value is expected.
    std::optional<ComPortSettings> sent;
    std::string commands;
  };
  // Rates are four bytes, high byte first: 115200 is 0x0001C200, hence 0, 1, 0xc2, 0. A rate of 0
  // or an absent field yields no command. Going from flow control 3 to 2 passes through 1 (none)
  // first, while going from 3 to 1 takes a single command.
  const std::vector<Case> cases = {
      {"all of a Linux pseudo-terminal's", com_port_settings(local), std::nullopt,
       command(set_baudrate, {0, 1, 0xc2, 0}) + command(set_stopsize, {1}) + command(set_control, {1})},
      {"frame and flow control", com_port_settings(framed), std::nullopt,
       command(set_baudrate, {0, 0, 0x25, 0x80}) + command(set_datasize, {7}) + command(set_parity, {3}) +
           command(set_stopsize, {2}) + command(set_control, {3})},
      {"no rate after a hangup, XON/XOFF", com_port_settings(hung_up), std::nullopt,
       command(set_stopsize, {1}) + command(set_control, {2})},
      {"0xFF in a rate escaped", ComPortSettings{0xffff, {}, {}, {}, {}}, std::nullopt,
       command(set_baudrate, {0, 0, 0xff, 0xff})},
      {"only what changed", com_port_settings(local), com_port_settings(LineSettings{9600, 9600, {}, {}, 1, false, false}),
       command(set_baudrate, {0, 1, 0xc2, 0})},
      {"nothing changed", com_port_settings(local), com_port_settings(local), ""},
      {"from one flow control to the other through none", ComPortSettings{{}, {}, {}, {}, 2},
       ComPortSettings{{}, {}, {}, {}, 3}, command(set_control, {1}) + command(set_control, {2})},
      {"flow control off directly", ComPortSettings{{}, {}, {}, {}, 1}, ComPortSettings{{}, {}, {}, {}, 3},
       command(set_control, {1})},
  };
  for (const auto& c : cases) EXPECT_EQ(TelnetCodec::settings_commands(c.settings, c.sent), c.commands) << c.label;
}

TEST(TelnetCodec, TheServersAnswersSayWhatItsPortTook) {
  // Server answers use the client's command number plus 100. Values are not escaped here, so a
  // step must not use 0xFF.
  auto answer = [](int which, std::initializer_list<int> value) {
    std::string out = bytes({iac, sb, com_port_option, 100 + which});
    for (int byte : value) out += bytes({byte});
    return out + bytes({iac, se});
  };
  TelnetCodec codec = negotiated(true);
  EXPECT_EQ(codec.server_settings(), std::nullopt);
  struct Step {
    std::string label;
    std::string answers;
    ComPortSettings settings;
  };
  // The steps share one codec and build on each other: the second keeps the 9600 of the first.
  // Control value 11 concerns a line, not the flow, and leaves the flow field empty while the
  // other four stay.
  const std::vector<Step> steps = {
      {"a rate", answer(set_baudrate, {0, 0, 0x25, 0x80}), {9600, {}, {}, {}, {}}},
      {"the frame and RTS/CTS", answer(set_datasize, {7}) + answer(set_parity, {3}) + answer(set_stopsize, {2}) +
           answer(set_control, {3}), {9600, 7, 3, 2, 3}},
      {"a control answer that is not about the flow", answer(set_control, {11}), {9600, 7, 3, 2, {}}},
  };
  for (const auto& step : steps) {
    decode(codec, step.answers);
    EXPECT_EQ(codec.server_settings(), step.settings) << step.label;
  }
  EXPECT_EQ(TelnetCodec::purge_command(purge_both), bytes({iac, sb, com_port_option, purge_data, 3, iac, se}));
}

TEST(TelnetCodec, TheProgramsLinesBecomeSetControl) {
  auto control = [](int value) { return bytes({iac, sb, com_port_option, set_control, value, iac, se}); };
  struct Case {
    std::string label;
    ControlLines lines;
    std::optional<ControlLines> sent;
    std::string commands;
  };
  // Values 8 and 9 switch DTR on and off, 11 and 12 do the same for RTS. With nothing sent before,
  // both lines are stated even when off; afterwards only a line that differs is sent, DTR ahead of
  // RTS.
  const std::vector<Case> cases = {
      {"both at first, DTR first", {true, false}, std::nullopt, control(8) + control(12)},
      {"both off at first", {false, false}, std::nullopt, control(9) + control(12)},
      {"RTS raised", {true, true}, ControlLines{true, false}, control(11)},
      {"DTR dropped", {false, true}, ControlLines{true, true}, control(9)},
      {"both changed", {true, false}, ControlLines{false, true}, control(8) + control(12)},
      {"nothing changed", {true, true}, ControlLines{true, true}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TelnetCodec::control_commands(c.lines, c.sent), c.commands) << c.label;
  EXPECT_EQ(TelnetCodec::break_commands(), control(5) + control(6));
}

TEST(TelnetCodec, CountsTheServersAnswersAboutTheBreak) {
  auto control = [](int value) { return bytes({iac, sb, com_port_option, 100 + set_control, value, iac, se}); };
  struct Case {
    std::string label;
    std::string answers;
    std::uint32_t count;
  };
  // Answers with value 5 or 6 are counted, not changes of state, so two 5s make 2 just as 5 then 6
  // does.
  const std::vector<Case> cases = {
      {"on then off", control(5) + control(6), 2},
      {"on both times, as ser2net answers", control(5) + control(5), 2},
      {"flow control and lines are not about the break", control(1) + control(8) + control(12) + control(11), 0},
      {"among the lines", control(8) + control(5) + control(6) + control(11), 2},
  };
  for (const auto& c : cases) {
    // The count adds up over a codec's life, so each case needs a new one.
    TelnetCodec codec = negotiated(true);
    decode(codec, c.answers);
    EXPECT_EQ(codec.break_answers(), c.count) << c.label;
  }
}

TEST(TelnetCodec, KeepsTheModemLinesTheServerReports) {
  TelnetCodec codec = negotiated(true);
  EXPECT_EQ(codec.modem_state(), std::nullopt);
  // The second report holds 0xFF, sent as IAC IAC; the third IAC, followed by SE, is the one that
  // ends it. The last report is 0x00, which must be kept as a value distinct from nullopt, the
  // state before any report.
  const std::vector<std::pair<std::string, int>> reports = {
      {bytes({iac, sb, com_port_option, 100 + notify_modemstate, 0x31, iac, se}), 0x31},
      {bytes({iac, sb, com_port_option, 100 + notify_modemstate, iac, iac, iac, se}), 0xff},
      {bytes({iac, sb, com_port_option, 100 + notify_modemstate, 0x00, iac, se}), 0x00},
  };
  for (const auto& [report, lines] : reports) {
    // The x and y around the report prove that it leaves no bytes in the data and that decoding
    // resumes right after it.
    Decoded out = decode(codec, "x" + report + "y");
    EXPECT_EQ(out.data, "xy");
    EXPECT_EQ(codec.modem_state(), lines);
  }
}

TEST(TelnetCodec, SplitInputDecodesAsWhole) {
  // Data with 0xFF, a negotiation, a server's answer to SET-BAUDRATE whose
  // value holds 0xFF, a NOP, a CR: cut at every place, and byte by byte.
  std::string stream = bytes({'a', 0xff, 0xff, iac, will, echo, iac, sb, com_port_option, 100 + set_baudrate, 0, 0,
                              0xff, 0xff, 0xff, 0xff, iac, se, 'b', iac, 241, '\r', 0,  iac, sb,
                              com_port_option, 100 + set_stopsize, 2, iac, se, 'c'});
  TelnetCodec whole_codec = negotiated(true);
  Decoded whole = decode(whole_codec, stream);
  EXPECT_EQ(whole.data, bytes({'a', 0xff, 'b', '\r', 0, 'c'}));
  EXPECT_EQ(whole.replies, bytes({iac, do_, echo}));
  // The value on the wire is 0, 0 and two doubled 0xFF, which unescapes to 0x0000FFFF, or 65535.
  EXPECT_EQ(whole_codec.server_value(set_baudrate), 0xffffu);
  EXPECT_EQ(whole_codec.server_value(set_stopsize), 2u);

  // Both ends are included, so one of the two parts is empty at the first and last cut. A cut may
  // fall between IAC and its command, or inside a doubled 0xFF, and the codec has to remember
  // where it was.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    TelnetCodec codec = negotiated(true);
    Decoded parts;
    codec.decode(std::string_view(stream).substr(0, cut), parts.data, parts.replies);
    codec.decode(std::string_view(stream).substr(cut), parts.data, parts.replies);
    EXPECT_EQ(parts.data, whole.data) << "cut at " << cut;
    EXPECT_EQ(parts.replies, whole.replies) << "cut at " << cut;
    EXPECT_EQ(codec.server_value(set_baudrate), 0xffffu) << "cut at " << cut;
  }
  TelnetCodec codec = negotiated(true);
  Decoded single;
  // The view points at the loop variable and holds only for this call, so an unfinished sequence
  // must survive in the codec's own state.
  for (char c : stream) codec.decode(std::string_view(&c, 1), single.data, single.replies);
  EXPECT_EQ(single.data, whole.data);
  EXPECT_EQ(single.replies, whole.replies);
}

}  // namespace
}  // namespace movri
