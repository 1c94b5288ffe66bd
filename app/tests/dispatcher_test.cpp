/*
 * Checks how commands are registered, dispatched and given their arguments, without a host
 * process. The fixture registers one inline and one task command and runs them through a real
 * Dispatcher and Runtime, blocking on a promise for each answer. The tests of CommandTable and of
 * the argument decoders need no dispatcher and call them directly.
 */
#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace movri {
namespace {

class NoEvents : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Echoes "text" back, or fails with the decoder's own message, which is what the argument error
// test reads.
asio::awaitable<CommandResult> echo_task(Json args, CommandContext) {
  auto text = string_arg(args, "echo_task", "text");
  if (!text) co_return fail(text.error());
  co_return Json(*text);
}

struct DispatcherFixture : ::testing::Test {
  Runtime runtime{2};
  NoEvents events;
  // Declared last so that it is destroyed first, before the runtime and the events it was built
  // with.
  std::unique_ptr<Dispatcher> dispatcher;

  void SetUp() override {
    CommandTable table;
    // Answers with the id of the thread it runs on, as text, for a test to compare with its own.
    table.add_inline("where_am_i", [](const Json&, const CommandContext&) -> CommandResult {
      std::ostringstream id;
      id << std::this_thread::get_id();
      return Json(id.str());
    });
    table.add_task("echo_task", echo_task);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), AppState{}, runtime, events);
  }

  // For registered names only: dispatch() returns false for an unknown one and never calls the
  // reply, so there would be no answer to wait for.
  CommandResult call(std::string_view name, Json args) {
    std::promise<CommandResult> answer;
    EXPECT_TRUE(dispatcher->dispatch(name, std::move(args), [&](CommandResult r) { answer.set_value(std::move(r)); }));
    return answer.get_future().get();
  }
};

TEST_F(DispatcherFixture, InlineCommandRunsOnTheCallingThread) {
  std::ostringstream here;
  here << std::this_thread::get_id();
  auto result = call("where_am_i", Json::object());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), here.str());
}

TEST_F(DispatcherFixture, TaskCommandAnswersFromTheRuntime) {
  auto result = call("echo_task", {{"text", "hi"}});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "hi");
}

TEST(CommandTableTest, TaskCommandsRunInTurnUnlessRegisteredBeside) {
  CommandTable table;
  table.add_task("in_turn", echo_task);
  table.add_task("beside", echo_task, Turn::beside);
  table.add_task("beside_then_in_turn", echo_task, Turn::beside);
  // Registering a name again replaces its earlier entry, turn included: without a Turn argument
  // the command goes back to running in turn.
  table.add_task("beside_then_in_turn", echo_task);
  table.add_inline("inline", [](const Json&, const CommandContext&) -> CommandResult { return Json(nullptr); });
  EXPECT_FALSE(table.runs_beside("in_turn"));
  EXPECT_TRUE(table.runs_beside("beside"));
  EXPECT_FALSE(table.runs_beside("beside_then_in_turn"));
  EXPECT_FALSE(table.runs_beside("inline"));
  EXPECT_FALSE(table.runs_beside("unknown"));
}

TEST_F(DispatcherFixture, ArgumentErrorNamesKeyAndCommand) {
  // 7 is a number where a string is required, so the decoder fails before anything is echoed.
  auto result = call("echo_task", {{"text", 7}});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("'text'"), std::string::npos);
  EXPECT_NE(result.error().find("echo_task"), std::string::npos);
}

TEST_F(DispatcherFixture, UnknownAndCaseVariantNamesAreNotFound) {
  bool replied = false;
  // Lookup is case-sensitive: "Echo_task" does not find echo_task. The caller learns this from the
  // return value alone, as the reply stays uncalled.
  EXPECT_FALSE(dispatcher->dispatch("Echo_task", Json::object(), [&](CommandResult) { replied = true; }));
  EXPECT_FALSE(dispatcher->dispatch("nothing", Json::object(), [&](CommandResult) { replied = true; }));
  EXPECT_FALSE(replied);
}

TEST(CommandArgs, DecodesByKind) {
  Json args = {{"s", "x"}, {"n", nullptr}, {"m", {{"b", "2"}, {"a", "1"}}}, {"bad", {{"a", 1}}}};
  EXPECT_EQ(*string_arg(args, "c", "s"), "x");
  EXPECT_FALSE(string_arg(args, "c", "missing").ok());
  // The result has two layers: the outer one says whether decoding worked, the inner one whether
  // there was a value. Null and a missing key both decode to no value, while an object in place of
  // a string is an error.
  EXPECT_FALSE(optional_string_arg(args, "c", "n")->has_value());
  EXPECT_FALSE(optional_string_arg(args, "c", "missing")->has_value());
  EXPECT_EQ(**optional_string_arg(args, "c", "s"), "x");
  EXPECT_FALSE(optional_string_arg(args, "c", "m").ok());
  auto map = string_map_arg(args, "c", "m");
  ASSERT_TRUE(map.ok());
  // "b" is written first in the input, yet "a" comes out first: the map is ordered by key.
  EXPECT_EQ(map->begin()->first, "a");
  // One value that is not a string, here the number 1, fails the whole map, whereas an empty
  // object is a valid empty map.
  EXPECT_FALSE(string_map_arg(args, "c", "bad").ok());
  EXPECT_TRUE(string_map_arg({{"e", Json::object()}}, "c", "e").ok());
}

}  // namespace
}  // namespace movri
