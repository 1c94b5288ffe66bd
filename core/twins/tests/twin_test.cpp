// Playing a twin: answers when the bytes before them came and after the
// recorded pause, differences said exactly, and rules mixed in first.
// Times are given, so nothing here waits.

#include "core/twins/twin.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

std::vector<TwinEntry> recording(const char* text) {
  auto read = read_recording(text);
  EXPECT_TRUE(read) << read.error();
  return read ? *read : std::vector<TwinEntry>{};
}

TwinRules rules(const char* text) {
  auto read = read_rules(text);
  EXPECT_TRUE(read) << read.error();
  return read ? *read : TwinRules{};
}

TwinAction send(std::string bytes) { return {std::move(bytes), std::nullopt}; }

const char* const conversation =
    "0.000 A>B \"Q1\"\n"
    "0.010 B>A \"R1\"\n"
    "0.012 B RTS on\n"
    "0.300 A DTR on\n"
    "0.500 A>B \"Q2\"\n"
    "0.520 B>A \"R2a\"\n"
    "0.530 B>A \"R2b\"\n";

TEST(Replay, AnswersOnceTheBytesBeforeCameAfterTheRecordedPause) {
  ReplayEngine replay(recording(conversation), LineSide::b, false, 1000);
  EXPECT_EQ(replay.next_due(), std::nullopt);
  replay.receive("Q", 2000);
  EXPECT_EQ(replay.next_due(), std::nullopt) << "half a request is no request";
  replay.receive("1", 3000);
  EXPECT_EQ(replay.next_due(), 13000);
  EXPECT_TRUE(replay.take_due(12999).empty());
  EXPECT_EQ(replay.take_due(13000), (std::vector<TwinAction>{send("R1")}));
  EXPECT_EQ(replay.take_due(15000), (std::vector<TwinAction>{{"", LineEvent{LineEventKind::rts, true}}}));
  EXPECT_EQ(replay.next_due(), std::nullopt);
  EXPECT_FALSE(replay.finished());
  replay.receive("Q2", 50000);
  EXPECT_EQ(replay.next_due(), 70000);
  EXPECT_EQ(replay.take_due(100000), (std::vector<TwinAction>{send("R2a"), send("R2b")}));
  EXPECT_TRUE(replay.finished());
  EXPECT_EQ(replay.answers_given(), 4u);
}

TEST(Replay, AtOnceAnswersAsSoonAsTheBytesCame) {
  ReplayEngine replay(recording(conversation), LineSide::b, true, 0);
  replay.receive("Q1", 7);
  EXPECT_EQ(replay.next_due(), 7);
  replay.take_due(7);
  replay.receive("Q2", 9);
  EXPECT_EQ(replay.take_due(9), (std::vector<TwinAction>{send("R2a"), send("R2b")}));
  EXPECT_TRUE(replay.finished());
}

TEST(Replay, PlaysSideAWhenAsked) {
  ReplayEngine replay(recording(conversation), LineSide::a, true, 0);
  EXPECT_EQ(replay.take_due(0), (std::vector<TwinAction>{send("Q1")}));
  replay.receive("R1", 1);
  EXPECT_EQ(replay.take_due(1), (std::vector<TwinAction>{{"", LineEvent{LineEventKind::dtr, true}}, send("Q2")}));
}

TEST(Replay, SaysWhereAndWhatTheProgramSentElse) {
  struct Case {
    std::vector<std::string> received;
    std::uint64_t offset;
    std::string recorded, got;
    int line;
    const char* text;
  };
  const Case cases[] = {
      {{"Q1", "Q3"}, 3, "2", "3", 5,
       "the program sent something else at byte offset 3 (line 5 of the recording)\n"
       "  recorded: 32  \"2\"\n"
       "  received: 33  \"3\""},
      {{"Q\x01\xff"}, 1, "1Q2", "\x01\xff", 1,
       "the program sent something else at byte offset 1 (line 1 of the recording)\n"
       "  recorded: 31 51 32  \"1Q2\"\n"
       "  received: 01 ff  \"\\x01\\xff\""},
      {{"Q1", "Q2!"}, 4, "", "!", 0,
       "the program sent something else at byte offset 4 (after the end of the recording)\n"
       "  recorded: nothing\n"
       "  received: 21  \"!\""},
  };
  for (const auto& c : cases) {
    ReplayEngine replay(recording(conversation), LineSide::b, true, 0);
    for (const auto& bytes : c.received) {
      replay.receive(bytes, 0);
      replay.take_due(0);
    }
    ASSERT_TRUE(replay.difference()) << c.text;
    EXPECT_EQ(replay.difference()->offset, c.offset);
    EXPECT_EQ(replay.difference()->recorded, c.recorded);
    EXPECT_EQ(replay.difference()->received, c.got);
    EXPECT_EQ(replay.difference()->line_number, c.line);
    EXPECT_EQ(difference_text(*replay.difference()), c.text);
    EXPECT_FALSE(replay.finished());
    EXPECT_EQ(replay.next_due(), std::nullopt) << "nothing more is played after a difference";
  }
}

TEST(Twin, RulesFirstThenTheRecording) {
  Twin twin(recording(conversation), rules("idle 20\non \"PING\" send \"PONG\" after 1\n"), LineSide::b, true, 0);
  twin.receive("PI", 1000);
  EXPECT_EQ(twin.difference(), std::nullopt) << "the rest of a rule's request may follow";
  twin.receive("NGQ", 2000);
  EXPECT_EQ(twin.take_due(3000), (std::vector<TwinAction>{send("PONG")}));
  twin.receive("1", 4000);
  EXPECT_EQ(twin.take_due(4000), (std::vector<TwinAction>{send("R1"), {"", LineEvent{LineEventKind::rts, true}}}));
  twin.receive("Q2", 5000);
  twin.take_due(5000);
  EXPECT_TRUE(twin.finished());
}

TEST(Twin, WhatNoRuleTakesIsADifferenceOnceIdle) {
  Twin twin(recording(conversation), rules("idle 20\non \"PING\" send \"PONG\"\n"), LineSide::b, true, 0);
  twin.receive("Q1", 0);
  twin.take_due(0);
  twin.receive("PIX", 1000);
  EXPECT_EQ(twin.difference(), std::nullopt);
  EXPECT_EQ(twin.next_due(), 21000);
  twin.take_due(21000);
  ASSERT_TRUE(twin.difference());
  EXPECT_EQ(twin.difference()->offset, 2u);
  EXPECT_EQ(twin.difference()->received, "PIX");
}

TEST(Twin, RulesAloneAnswerTheDefaultOnceIdle) {
  Twin twin(std::nullopt, rules("idle 20\non \"AT\\r\" send \"OK\\r\\n\"\ndefault send \"ERROR\\r\\n\"\n"),
            LineSide::b, false, 0);
  twin.receive("A", 0);
  twin.receive("T\r", 5000);
  EXPECT_EQ(twin.take_due(5000), (std::vector<TwinAction>{send("OK\r\n")}));
  EXPECT_EQ(twin.next_due(), std::nullopt);
  twin.receive("AX", 6000);
  EXPECT_TRUE(twin.take_due(25999).empty());
  EXPECT_EQ(twin.take_due(26000), (std::vector<TwinAction>{send("ERROR\r\n")}));
  twin.receive("AX", 30000);
  EXPECT_TRUE(twin.take_due(30000).empty());
  EXPECT_FALSE(twin.finished()) << "rules alone play until stopped";
}

TEST(Twin, RulesAloneAreSilentWithoutADefault) {
  Twin twin(std::nullopt, rules("idle 0\nwindow 4\non \"AT\\r\" send \"OK\"\n"), LineSide::b, false, 0);
  twin.receive("xxxxxxxAT", 0);
  twin.receive("\r", 0);
  EXPECT_EQ(twin.take_due(0), (std::vector<TwinAction>{send("OK")})) << "the window kept the newest bytes";
  twin.receive("junk", 1);
  EXPECT_TRUE(twin.take_due(1).empty());
  EXPECT_EQ(twin.next_due(), std::nullopt);
}

}  // namespace
}  // namespace movri
