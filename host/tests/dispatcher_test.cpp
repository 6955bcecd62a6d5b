/*
 * Tests the Dispatcher without a server: the permission check runs before handler lookup, handler
 * exceptions become Outcome error, code and details, and a name can be registered once. Channel
 * sends go to an EventSink; RecordingSink stores them for checking. invoke runs a handler on
 * another thread and reports once through a callback, and resources are closed by rid through a
 * built-in command.
 */
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace korvani::bridge {
namespace {

// Records each delivery with its channel id. The mutex is there because invoke runs handlers off
// the test thread; delivered() returns a copy, so reading cannot race later deliveries.
class RecordingSink : public EventSink {
 public:
  void deliver(std::uint64_t channel_id, json payload) override {
    std::lock_guard lock(mutex_);
    delivered_.emplace_back(channel_id, std::move(payload));
  }
  std::vector<std::pair<std::uint64_t, json>> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, json>> delivered_;
};

// Starts from empty Permissions, so only the given commands are allowed.
Permissions permissions_with(std::initializer_list<const char*> commands) {
  Permissions p;
  for (const char* c : commands) p.allow(c);
  return p;
}

TEST(Dispatcher, RefusesCommandsOffThePermissionListBeforeAnyHandlerRuns) {
  Dispatcher dispatcher(permissions_with({"plugin:test|allowed"}));
  bool ran = false;
  dispatcher.add("plugin:test|refused", [&](const json&, CallContext&) -> json {
    ran = true;
    return nullptr;
  });
  RecordingSink sink;

  // The refused handler is registered but not on the list, so it is refused and ran stays false.
  Outcome refused = dispatcher.call("plugin:test|refused", json::object(), sink);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "command plugin:test|refused is not allowed");
  EXPECT_EQ(refused.code, "not_allowed");
  EXPECT_FALSE(ran);

  // On the list but without a handler, the command gets unknown_command instead of not_allowed.
  Outcome unknown = dispatcher.call("plugin:test|allowed", json::object(), sink);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "command plugin:test|allowed is not available");
  EXPECT_EQ(unknown.code, "unknown_command");
}

TEST(Dispatcher, TurnsHandlerFailuresIntoMessagesWithCodes) {
  Dispatcher dispatcher(
      permissions_with({"plugin:test|expected", "plugin:test|coded", "plugin:test|unexpected"}));
  dispatcher.add("plugin:test|expected",
                 [](const json&, CallContext&) -> json { throw CommandError("the shelf is empty"); });
  dispatcher.add("plugin:test|coded", [](const json&, CallContext&) -> json {
    throw CommandError("sold out", "out_of_stock", {{"item", "rice"}});
  });
  dispatcher.add("plugin:test|unexpected", [](const json& args, CallContext&) -> json {
    return args.at("missing");  // throws nlohmann's out_of_range
  });
  RecordingSink sink;

  // A CommandError with only a message gets code command_failed and empty details.
  Outcome expected = dispatcher.call("plugin:test|expected", json::object(), sink);
  EXPECT_EQ(expected.error, "the shelf is empty");
  EXPECT_EQ(expected.code, "command_failed");
  EXPECT_EQ(expected.details, json::object());
  Outcome coded = dispatcher.call("plugin:test|coded", json::object(), sink);
  EXPECT_EQ(coded.error, "sold out");
  EXPECT_EQ(coded.code, "out_of_stock");
  EXPECT_EQ(coded.details, (json{{"item", "rice"}}));
  // Any other exception becomes internal_error, with a message naming the command and "failed".
  Outcome unexpected = dispatcher.call("plugin:test|unexpected", json::object(), sink);
  EXPECT_FALSE(unexpected.ok);
  EXPECT_NE(unexpected.error.find("plugin:test|unexpected failed"), std::string::npos);
  EXPECT_EQ(unexpected.code, "internal_error");
}

TEST(Dispatcher, RefusesDuplicateRegistration) {
  Dispatcher dispatcher(Permissions{});
  // Empty Permissions do not stop registration; only the second add of the same name throws
  // logic_error.
  dispatcher.add("plugin:test|once", [](const json&, CallContext&) -> json { return nullptr; });
  EXPECT_THROW(dispatcher.add("plugin:test|once", [](const json&, CallContext&) -> json { return nullptr; }),
               std::logic_error);
}

TEST(Dispatcher, InvokeRunsOffTheCallingThreadAndAnswersOnce) {
  Dispatcher dispatcher(permissions_with({"plugin:test|where"}));
  // Returns a hash of the handler's thread id so the test can compare it with its own thread.
  dispatcher.add("plugin:test|where", [](const json&, CallContext&) -> json {
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
  });
  RecordingSink sink;
  std::promise<Outcome> answered;
  // The promise makes the test wait for the single callback before reading the outcome.
  dispatcher.invoke("plugin:test|where", json::object(), sink, [&](Outcome o) { answered.set_value(o); });
  Outcome outcome = answered.get_future().get();
  ASSERT_TRUE(outcome.ok);
  EXPECT_NE(outcome.value.get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

TEST(Dispatcher, ChannelDeliversIndexedMessagesThenOneEndMarker) {
  Dispatcher dispatcher(permissions_with({"plugin:test|stream"}));
  dispatcher.add("plugin:test|stream", [](const json& args, CallContext& ctx) -> json {
    auto channel = ctx.channel(args, "onEvent");
    for (int i = 0; i < 3; ++i) channel->send({{"n", i}});
    channel->end();
    channel->end();
    channel->send({{"n", 99}});  // after the end nothing more is delivered
    return nullptr;
  });
  RecordingSink sink;
  // Indices 0 to 2 go on the messages and 3 on the end marker; the second end() and the send after
  // it deliver nothing, which leaves exactly four.
  ASSERT_TRUE(dispatcher.call("plugin:test|stream", {{"onEvent", {{kChannelKey, 7}}}}, sink).ok);

  auto delivered = sink.delivered();
  ASSERT_EQ(delivered.size(), 4u);
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    EXPECT_EQ(delivered[i].first, 7u);
    EXPECT_EQ(delivered[i].second["index"], i);
  }
  EXPECT_EQ(delivered[2].second["message"]["n"], 2);
  EXPECT_EQ(delivered[3].second["end"], true);

  // A plain number under onEvent is not a channel reference, so the call fails with this error.
  Outcome not_a_channel = dispatcher.call("plugin:test|stream", {{"onEvent", 7}}, sink);
  EXPECT_EQ(not_a_channel.error, "argument onEvent must be a channel");
}

TEST(Dispatcher, ResourcesCloseByRid) {
  struct Thing : Resource {};
  Dispatcher dispatcher(Permissions::main_window());
  const auto rid = dispatcher.resources().add(std::make_shared<Thing>());
  RecordingSink sink;

  // plugin:resources|close is never added here yet succeeds, so the dispatcher provides it itself,
  // and main_window permits it.
  EXPECT_TRUE(dispatcher.call("plugin:resources|close", {{"rid", rid}}, sink).ok);
  EXPECT_EQ(dispatcher.resources().size(), 0u);
  EXPECT_THROW(dispatcher.resources().get<Thing>(rid), CommandError);
  // A string rid is refused.
  EXPECT_FALSE(dispatcher.call("plugin:resources|close", {{"rid", "one"}}, sink).ok);
}

}  // namespace
}  // namespace korvani::bridge
