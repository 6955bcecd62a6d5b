// Realtime message handling that needs no database: Phoenix message forms, join bindings and
// filters, trigger notifications, change data, and which channels a change matches.
#include <gtest/gtest.h>

#include <algorithm>

#include "realtime/binding.hpp"
#include "realtime/change.hpp"
#include "realtime/phoenix_message.hpp"
#include "realtime/registry.hpp"

namespace korvani::cloud::realtime {
namespace {

using nlohmann::json;

// The v2 form is a five-element array of join_ref, ref, topic, event and payload; the v1 form is
// an object that has no join_ref.
TEST(RealtimeMessage, ReadsBothWireForms) {
  const auto v2 = parse_message(R"(["1","2","realtime:x","phx_join",{"config":{}}])", Serializer::v2);
  ASSERT_TRUE(v2.message) << v2.error;
  EXPECT_EQ(v2.message->join_ref, "1");
  EXPECT_EQ(v2.message->ref, "2");
  EXPECT_EQ(v2.message->topic, "realtime:x");
  EXPECT_EQ(v2.message->event, "phx_join");
  EXPECT_EQ(v2.message->payload, json({{"config", json::object()}}));

  const auto v1 =
      parse_message(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"7"})", Serializer::v1);
  ASSERT_TRUE(v1.message) << v1.error;
  // A v1 message leaves join_ref empty.
  EXPECT_FALSE(v1.message->join_ref);
  EXPECT_EQ(v1.message->ref, "7");
  EXPECT_EQ(v1.message->topic, "phoenix");
}

TEST(RealtimeMessage, RefusesMalformedMessages) {
  // Each case breaks one rule: too few elements, an object under v2, a non-string topic, a
  // non-object payload, an object as join_ref, an array under v1, or a v1 object without event.
  // Every one must give no message and a non-empty error.
  const struct {
    const char* text;
    Serializer serializer;
  } cases[] = {
      {"not json", Serializer::v2},
      {R"(["1","2","t","e"])", Serializer::v2},
      {R"({"topic":"t","event":"e","payload":{}})", Serializer::v2},
      {R"([null,null,5,"e",{}])", Serializer::v2},
      {R"([null,null,"t","e","payload"])", Serializer::v2},
      {R"([{},null,"t","e",{}])", Serializer::v2},
      {R"(["1","2","t","e",{}])", Serializer::v1},
      {R"({"topic":"t","payload":{}})", Serializer::v1},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_message(c.text, c.serializer);
    EXPECT_FALSE(parsed.message) << c.text;
    EXPECT_FALSE(parsed.error.empty()) << c.text;
  }
}

TEST(RealtimeMessage, RepliesUnderThePushRefsAndRoundTrips) {
  Message push;
  push.join_ref = "3";
  push.ref = "4";
  push.topic = "realtime:room";
  push.event = "phx_join";
  // reply keeps the push's join_ref and ref, sets the event to phx_reply and wraps the response
  // together with a status.
  const Message answer = reply(push, "ok", {{"postgres_changes", json::array()}});

  // Object keys come out sorted, so response precedes status.
  EXPECT_EQ(serialize(answer, Serializer::v2),
            R"(["3","4","realtime:room","phx_reply",{"response":{"postgres_changes":[]},"status":"ok"}])");
  for (const auto serializer : {Serializer::v1, Serializer::v2}) {
    const auto back = parse_message(serialize(answer, serializer), serializer);
    ASSERT_TRUE(back.message) << back.error;
    EXPECT_EQ(back.message->join_ref, answer.join_ref);
    EXPECT_EQ(back.message->ref, answer.ref);
    EXPECT_EQ(back.message->event, "phx_reply");
    EXPECT_EQ(back.message->payload, answer.payload);
  }
  // With both refs reset, v2 writes them as JSON null.
  Message broadcast = answer;
  broadcast.join_ref.reset();
  broadcast.ref.reset();
  EXPECT_TRUE(serialize(broadcast, Serializer::v2).starts_with("[null,null,"));
}

TEST(RealtimeMessage, KnowsTheProtocolVersions) {
  // serializer_for_vsn returns an optional: "2.0.0" gives v2, "1.0.0" or an empty vsn gives v1,
  // and any other version gives none.
  EXPECT_EQ(serializer_for_vsn("2.0.0"), Serializer::v2);
  EXPECT_EQ(serializer_for_vsn("1.0.0"), Serializer::v1);
  EXPECT_EQ(serializer_for_vsn(""), Serializer::v1);
  EXPECT_FALSE(serializer_for_vsn("3.0.0"));
}

// Only eq is accepted. The value is everything after the first "eq.", so further '=' signs belong
// to it; a double-quoted value may hold commas and backslash-escaped quotes, and an empty value is
// allowed.
TEST(RealtimeFilter, ParsesEqualityFilters) {
  const struct {
    const char* text;
    const char* column;
    const char* value;
  } valid[] = {
      {"businessId=eq.store-a", "businessId", "store-a"},
      {"uid=eq.00000000-0000-4000-8000-000000000001", "uid", "00000000-0000-4000-8000-000000000001"},
      {"note=eq.a=b", "note", "a=b"},
      {R"(name=eq."a,b")", "name", "a,b"},
      {R"(name=eq."say \"hi\"")", "name", R"(say "hi")"},
      {"name=eq.", "name", ""},
  };
  for (const auto& c : valid) {
    const auto parsed = parse_filter(c.text);
    ASSERT_TRUE(parsed.filter) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.filter->column, c.column) << c.text;
    EXPECT_EQ(parsed.filter->value, c.value) << c.text;
  }
  // Refused: no operator, an empty column, any operator other than eq, and text after a closing
  // quote.
  for (const char* text :
       {"businessId", "=eq.x", "price=gt.5", "price=neq.5", "name=in.(a,b)", R"(n=eq."a"b")"}) {
    EXPECT_FALSE(parse_filter(text).filter) << text;
  }
}

// Wraps a postgres_changes list in the config object that a phx_join payload carries.
json join_payload(json changes) { return {{"config", {{"postgres_changes", std::move(changes)}}}}; }

// The second binding names no table, so its table stays empty; filter_text keeps the raw text
// alongside the parsed filter.
TEST(RealtimeBindings, ReadsTheJoinConfiguration) {
  const auto parsed = parse_bindings(join_payload({
      {{"event", "*"}, {"schema", "public"}, {"table", "products"}, {"filter", "businessId=eq.a"}},
      {{"event", "DELETE"}, {"schema", "public"}},
  }));
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  ASSERT_EQ(parsed.bindings.size(), 2u);
  EXPECT_EQ(parsed.bindings[0].table, "products");
  EXPECT_EQ(parsed.bindings[0].filter_text, "businessId=eq.a");
  ASSERT_TRUE(parsed.bindings[0].filter);
  EXPECT_EQ(parsed.bindings[0].filter->value, "a");
  EXPECT_FALSE(parsed.bindings[1].table);

  // A join without postgres_changes, or without any config, yields no bindings and no error.
  EXPECT_TRUE(parse_bindings(json{{"config", {{"broadcast", json::object()}}}}).bindings.empty());
  EXPECT_TRUE(parse_bindings(json::object()).error.empty());
}

TEST(RealtimeBindings, RefusesBadEntries) {
  // Each case must set an error: a TRUNCATE event, a missing schema, a filter without a table, a
  // non-eq filter, a non-string table, a non-object entry, or postgres_changes that is not an
  // array.
  const json cases[] = {
      json::array({{{"event", "TRUNCATE"}, {"schema", "public"}, {"table", "t"}}}),
      json::array({{{"event", "*"}, {"table", "t"}}}),
      json::array({{{"event", "*"}, {"schema", "public"}, {"filter", "a=eq.1"}}}),
      json::array({{{"event", "*"}, {"schema", "public"}, {"table", "t"}, {"filter", "a=lt.1"}}}),
      json::array({{{"event", "*"}, {"schema", "public"}, {"table", 5}}}),
      json::array({"products"}),
      json("products"),
  };
  for (const auto& changes : cases) {
    EXPECT_FALSE(parse_bindings(join_payload(changes)).error.empty()) << changes.dump();
  }
}

// Column values are compared as text, so the number 5 and the string "5" both match "5", and true
// matches "true"; a null or missing column never matches, not even the text "null".
TEST(RealtimeBindings, MatchesFilterValuesAsText) {
  const EqFilter filter{"n", "5"};
  EXPECT_TRUE(filter_matches(filter, json{{"n", 5}}));
  EXPECT_TRUE(filter_matches(filter, json{{"n", "5"}}));
  EXPECT_FALSE(filter_matches(filter, json{{"n", 6}}));
  EXPECT_FALSE(filter_matches(filter, json{{"n", nullptr}}));
  EXPECT_FALSE(filter_matches(filter, json{{"other", 5}}));
  EXPECT_TRUE(filter_matches(EqFilter{"b", "true"}, json{{"b", true}}));
  EXPECT_FALSE(filter_matches(EqFilter{"n", "null"}, json{{"n", nullptr}}));
}

TEST(RealtimeNotification, ReadsTriggerPayloads) {
  const auto full = parse_notification(
      R"({"schema":"public","table":"products","type":"UPDATE","commit_timestamp":"2024-05-01T08:30:00.000000Z",)"
      R"("key":{"id":"p1"},"record":{"id":"p1","businessId":"a"}})");
  ASSERT_TRUE(full.change) << full.error;
  EXPECT_EQ(full.change->type, ChangeType::update);
  EXPECT_EQ(full.change->key, json({{"id", "p1"}}));
  EXPECT_EQ(full.change->record["businessId"], "a");
  EXPECT_FALSE(full.change->trimmed);

  // A notification marked trimmed may omit record.
  const auto trimmed = parse_notification(
      R"({"schema":"public","table":"products","type":"INSERT","key":{"id":"p1"},"trimmed":true})");
  ASSERT_TRUE(trimmed.change) << trimmed.error;
  EXPECT_TRUE(trimmed.change->trimmed);

  // Refused: a missing record without the trimmed flag, a TRUNCATE type, an empty key, a missing
  // schema, and a payload that is not an object.
  for (const char* text : {
           R"({"schema":"public","table":"products","type":"INSERT","key":{"id":"p1"}})",
           R"({"schema":"public","table":"products","type":"TRUNCATE","key":{"id":"p1"},"record":{}})",
           R"({"schema":"public","table":"products","type":"INSERT","key":{},"record":{}})",
           R"({"table":"products","type":"INSERT","key":{"id":"p1"},"record":{}})",
           "[]",
       }) {
    EXPECT_FALSE(parse_notification(text).change) << text;
  }
}

// change_data picks the row fields by type: INSERT sends only record, UPDATE sends record plus the
// key as old_record, and DELETE sends the row as old_record with no record. Columns become name
// and type objects, and errors is null.
TEST(RealtimeNotification, ShapesChangeDataAsTheClientReadsIt) {
  Change change;
  change.schema = "public";
  change.table = "products";
  change.commit_timestamp = "2024-05-01T08:30:00.000000Z";
  change.key = {{"id", "p1"}};
  change.record = {{"id", "p1"}, {"price", 5}};
  const std::vector<Column> columns = {{"id", "text"}, {"price", "numeric"}};

  change.type = ChangeType::insert;
  json data = change_data(change, columns);
  EXPECT_EQ(data["type"], "INSERT");
  EXPECT_EQ(data["record"], change.record);
  EXPECT_FALSE(data.contains("old_record"));
  EXPECT_EQ(data["columns"],
            json::parse(R"([{"name":"id","type":"text"},{"name":"price","type":"numeric"}])"));
  EXPECT_TRUE(data["errors"].is_null());

  change.type = ChangeType::update;
  data = change_data(change, columns);
  EXPECT_EQ(data["record"], change.record);
  EXPECT_EQ(data["old_record"], change.key);

  // ChangeType::remove is written on the wire as DELETE.
  change.type = ChangeType::remove;
  data = change_data(change, columns);
  EXPECT_EQ(data["type"], "DELETE");
  EXPECT_FALSE(data.contains("record"));
  EXPECT_EQ(data["old_record"], change.record);
}

// Discards everything it is given; the registry tests only look at what matching returns.
class NullSubscriber final : public Subscriber {
 public:
  void deliver(const std::string&, const std::string&, std::vector<std::int64_t>,
               std::shared_ptr<const json>) override {}
  void token_expired(const std::string&, const std::string&) override {}
};

// Builds one numbered subscription in the public schema; an empty table means any table.
Subscription subscription(std::int64_t id, std::string event, std::optional<std::string> table,
                          std::optional<EqFilter> filter = std::nullopt) {
  Binding binding;
  binding.event = std::move(event);
  binding.schema = "public";
  binding.table = std::move(table);
  binding.filter = std::move(filter);
  return Subscription{id, std::move(binding)};
}

TEST(RealtimeRegistry, MatchesChangesToChannelsBySubscription) {
  Registry registry;
  auto first = std::make_shared<NullSubscriber>();
  auto second = std::make_shared<NullSubscriber>();
  // The first channel holds four subscriptions: 1 filtered to businessId a, 2 for deletes only, 3
  // for any table, and 4 for inserts into another table.
  registry.put(first.get(),
               ChannelEntry{first,
                            "realtime:a",
                            "1",
                            Caller{},
                            {subscription(1, "*", "products", EqFilter{"businessId", "a"}),
                             subscription(2, "DELETE", "products"), subscription(3, "*", std::nullopt),
                             subscription(4, "INSERT", "stock_items")}});
  registry.put(second.get(),
               ChannelEntry{second,
                            "realtime:b",
                            "9",
                            Caller{},
                            {subscription(5, "UPDATE", "products", EqFilter{"businessId", "b"})}});

  Change change;
  change.schema = "public";
  change.table = "products";
  change.type = ChangeType::insert;
  change.record = {{"id", "p1"}, {"businessId", "a"}};
  // An insert on products with businessId a matches 1 and 3 only: 2 wants deletes, 4 another table
  // and 5 updates of businessId b. The first channel comes back once, carrying both ids.
  auto matches = registry.matching(change);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].topic, "realtime:a");
  EXPECT_EQ(matches[0].join_ref, "1");
  EXPECT_EQ(matches[0].ids, (std::vector<std::int64_t>{1, 3}));

  change.type = ChangeType::update;
  change.record["businessId"] = "b";
  // As an update with businessId b, the first channel still matches through 3 while 1's filter
  // fails, and the second channel matches through 5, giving two entries.
  matches = registry.matching(change);
  ASSERT_EQ(matches.size(), 2u);

  change.schema = "private";
  // Every subscription names schema public, so a change in private matches none.
  EXPECT_TRUE(registry.matching(change).empty());
}

TEST(RealtimeRegistry, ForgetsLeftAndDroppedChannels) {
  Registry registry;
  auto client = std::make_shared<NullSubscriber>();
  auto gone = std::make_shared<NullSubscriber>();
  for (const char* topic : {"realtime:a", "realtime:b"}) {
    registry.put(client.get(),
                 ChannelEntry{client, topic, "1", Caller{}, {subscription(1, "*", "products")}});
  }
  registry.put(gone.get(),
               ChannelEntry{gone, "realtime:a", "1", Caller{}, {subscription(2, "*", "products")}});
  // A second join of the same topic replaces the first.
  registry.put(client.get(),
               ChannelEntry{client, "realtime:a", "2", Caller{}, {subscription(3, "*", "products")}});
  // Three entries remain because the second join of realtime:a by the same subscriber replaced its
  // earlier entry rather than adding one.
  EXPECT_EQ(registry.size(), 3u);

  Change change;
  change.schema = "public";
  change.table = "products";
  change.record = {{"id", "p1"}};
  // The two matches expected next show that a subscriber whose last owner is gone is not reported.
  gone.reset();
  auto matches = registry.matching(change);
  ASSERT_EQ(matches.size(), 2u);
  std::vector<std::int64_t> ids;
  for (const auto& match : matches) ids.insert(ids.end(), match.ids.begin(), match.ids.end());
  // The order of matches is not fixed, so the ids are sorted before comparing; 1 comes from
  // realtime:b and 3 from the rejoined realtime:a, whose old subscription 1 was replaced.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));

  // Removing one topic keeps the client's other channel along with its newer join_ref.
  registry.remove(client.get(), "realtime:b");
  matches = registry.matching(change);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].join_ref, "2");
  EXPECT_EQ(matches[0].ids, std::vector<std::int64_t>{3});

  // remove_all drops every channel of that subscriber.
  registry.remove_all(client.get());
  EXPECT_TRUE(registry.matching(change).empty());
}

}  // namespace
}  // namespace korvani::cloud::realtime
