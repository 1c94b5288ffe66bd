// The recording file: what it reads, the errors it names by line, and that
// what it writes reads back the same.

#include "core/twins/recording.h"
#include "core/monitor/capture_file.h"
#include "core/tests/pty_test_support.h"
#include "core/twins/twin_bytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace movri {
namespace {

TEST(Recording, ReadsBytesAsHexOrTextAndLineChanges) {
  auto read = read_recording(
      "# a device\n"
      "\n"
      "10.5 A>B 01 03 \"AT\\r\\n\"   # the request\n"
      "10.512480 B>A \"\\x01\\0\" ff\n"
      "10.6 A DTR on\n"
      "10.7 B break received\n"
      "10.8 B RI off\n"
      "10.9 A break on\n");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 6u);
  const auto& e = *read;
  EXPECT_EQ(e[0].time_us, 0);
  EXPECT_EQ(e[0].dir, TrafficDirection::a_to_b);
  EXPECT_EQ(e[0].bytes, std::string("\x01\x03" "AT\r\n"));
  EXPECT_EQ(e[0].line_number, 3);
  EXPECT_EQ(e[1].time_us, 12480);
  EXPECT_EQ(e[1].bytes, std::string("\x01\0\xff", 3));
  EXPECT_EQ(e[2].line, (LineEvent{LineEventKind::dtr, true}));
  EXPECT_EQ(e[2].dir, TrafficDirection::a_to_b);
  // Felt at B: A sent it.
  EXPECT_EQ(e[3].line, (LineEvent{LineEventKind::break_sent, true}));
  EXPECT_EQ(e[3].dir, TrafficDirection::a_to_b);
  EXPECT_EQ(e[4].line, (LineEvent{LineEventKind::ri, false}));
  EXPECT_EQ(e[4].dir, TrafficDirection::b_to_a);
  EXPECT_EQ(e[5].line, (LineEvent{LineEventKind::break_held, true}));
}

TEST(Recording, ReadsATextCaptureOfTheMonitor) {
  auto read = read_recording(
      "2026-12-15 23:59:59.900000 A>B 41 54 0d 0a |AT..|\n"
      "2026-12-16 00:00:00.130001 B>A 4f 7c 0d 0a |O|..| (sent)\n"
      "2026-12-16 00:00:00.140000 A DTR off\n"
      "2026-12-16 00:00:00.150000 A>B 22 20 2f 20 22 |\" / \"|\n");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 4u);
  EXPECT_EQ((*read)[3].bytes, "\" / \"");
  EXPECT_EQ((*read)[1].time_us, 230001);
  EXPECT_EQ((*read)[1].bytes, "O|\r\n");
  EXPECT_EQ((*read)[2].line, (LineEvent{LineEventKind::dtr, false}));
}

TEST(Recording, NamesTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"0 A>B 01\nx A>B 01\n", "line 2: an entry begins with its time in seconds (0.012480)"},
      {"0 A>C 01\n", "line 1: 'A>C' is not A>B, B>A, A or B"},
      {"0 A>B\n", "line 1: no bytes after the direction"},
      {"0 A>B 0g\n", "line 1: '0g' is neither a hex pair (0a) nor a quoted text (\"AT\\r\")"},
      {"\n\n0 B>A \"OK\n", "line 3: a text begun with \" has no closing \""},
      {"0 B>A \"\\q\"\n", "line 1: unknown escape \\q (use \\r \\n \\t \\0 \\\\ \\\" or \\xHH)"},
      {"0 B>A \"\\x4\"\n", "line 1: \\x must be followed by two hex digits"},
      {"0 A DSR on\n", "line 1: unknown line 'DSR' (DTR, RTS, RI or break)"},
      {"0 A DTR maybe\n", "line 1: 'maybe' is not on or off"},
      {"0 A DTR\n", "line 1: a line change is a side, a line and on or off: A DTR on, B break received"},
      {"1 A>B 01\n0.5 B>A 02\n", "line 2: its time comes before the line above's"},
      {"0 A>B 01\n-- dev: 12 chunks (98304 bytes) lost before they could be read --\n",
       "line 2: the monitor lost traffic here, so the recording has a gap: record again with a larger ring"},
  };
  for (const auto& c : cases) {
    auto read = read_recording(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(Recording, WhatItWritesReadsBackTheSame) {
  std::vector<TrafficChunk> chunks = {
      {0, TrafficDirection::a_to_b, 1'797'334'205'000'042, std::string("\x01\x03\x00\x00\x00\x02\xc4\x0b", 8)},
      {1, TrafficDirection::b_to_a, 1'797'334'205'012'522, "OK \"fine\" \\ \r\n"},
      {2, TrafficDirection::b_to_a, 1'797'334'206'000'000, "", false, LineEvent{LineEventKind::rts, true}},
      {3, TrafficDirection::b_to_a, 1'797'334'206'000'001, "", false, LineEvent{LineEventKind::break_sent, true}},
  };
  std::string text = recording_text(chunks);
  EXPECT_NE(text.find("\n0.000000 A>B 01 03 00 00 00 02 c4 0b\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0.012480 B>A \"OK \\\"fine\\\" \\\\ \\r\\n\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0.999958 B RTS on\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0.999959 A break received\n"), std::string::npos) << text;
  auto read = read_recording(text);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ((*read)[i].time_us, chunks[i].time_us - chunks[0].time_us);
    EXPECT_EQ((*read)[i].dir, chunks[i].dir);
    EXPECT_EQ((*read)[i].bytes, chunks[i].data);
    EXPECT_EQ((*read)[i].line, chunks[i].line);
  }
}

}  // namespace
}  // namespace movri

namespace movri {
namespace {

// The traffic monitor saves a recording itself, line events among the bytes,
// and a twin reads it back as the monitor kept it.
TEST(Recording, TheMonitorSavesOne) {
  movri::testing::TempHome home;
  auto folder = home.path() / "Downloads" / "Movri VSP captures";
  std::vector<TrafficChunk> chunks = {
      {7, TrafficDirection::a_to_b, 1'797'334'205'000'042, std::string("\x01\x03\x00\x00\x00\x02\xc4\x0b", 8)},
      {8, TrafficDirection::a_to_b, 1'797'334'205'001'042, "", false, LineEvent{LineEventKind::dtr, true}},
      {9, TrafficDirection::b_to_a, 1'797'334'205'020'000, "OK\r\n", true},
  };
  auto saved = save_capture(folder, "pty-dev", chunks, CaptureFormat::twin);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0], folder / "pty-dev.twin");
  std::ifstream file((*saved)[0], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, recording_text(chunks));
  auto read = read_recording(text);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[1].line, chunks[1].line);
  EXPECT_EQ((*read)[2].time_us, 19958);
  EXPECT_EQ((*read)[2].bytes, "OK\r\n");
  EXPECT_EQ(parse_capture_format("twin").value(), CaptureFormat::twin);
}

}  // namespace
}  // namespace movri
