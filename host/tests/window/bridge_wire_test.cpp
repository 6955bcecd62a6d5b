#include "window/bridge_wire.hpp"

#include <gtest/gtest.h>

namespace korvani::window {
namespace {

// The JSON literal inside a generated "window.__KORVANI_BRIDGE__.__x(a,b,<literal>)".
json last_argument(const std::string& script, std::size_t commas_before) {
  std::size_t at = script.find('(');
  for (std::size_t i = 0; i < commas_before; ++i) at = script.find(',', at + 1);
  return json::parse(script.substr(at + 1, script.size() - at - 2));
}

TEST(AnswerScript, CarriesResultsAndErrorsToThePageCall) {
  const json result = {{"rows", json::array({json{{"name", "Grüße \u2028 \"x\" </script> \\"}}})},
                       {"n", 2.5},
                       {"none", nullptr}};
  const std::string ok = answer_script(7, bridge::Outcome::success(result));
  EXPECT_TRUE(ok.starts_with("window.__KORVANI_BRIDGE__.__answer(7,true,")) << ok;
  EXPECT_EQ(last_argument(ok, 2), result);

  const std::string failed =
      answer_script(8, bridge::Outcome::failure("command x is not allowed", "not_allowed"));
  EXPECT_TRUE(failed.starts_with("window.__KORVANI_BRIDGE__.__answer(8,false,")) << failed;
  EXPECT_EQ(last_argument(failed, 2),
            (json{{"message", "command x is not allowed"}, {"code", "not_allowed"}}));

  // Details join the failure, but never replace its message or code.
  const std::string detailed =
      answer_script(9, bridge::Outcome::failure(
                           "UNIQUE constraint failed: t.id (statement 2 of the batch)", "sqlite_error",
                           {{"sqliteCode", "SQLITE_CONSTRAINT_UNIQUE"}, {"statement", 2}, {"code", "x"}}));
  EXPECT_EQ(last_argument(detailed, 2),
            (json{{"message", "UNIQUE constraint failed: t.id (statement 2 of the batch)"},
                  {"code", "sqlite_error"},
                  {"sqliteCode", "SQLITE_CONSTRAINT_UNIQUE"},
                  {"statement", 2}}));
}

TEST(AnswerScript, ReplacesInvalidUtf8InsteadOfFailing) {
  const json broken = std::string("caf\xC3 \xFF end");
  std::string script;
  ASSERT_NO_THROW(script = answer_script(1, bridge::Outcome::success(broken)));
  EXPECT_EQ(last_argument(script, 2), "caf\uFFFD \uFFFD end");
}

TEST(DeliverScript, NamesThePageChannel) {
  const json payload = {{"index", 3}, {"message", {{"event", "Progress"}}}};
  const std::string script = deliver_script(5, payload);
  EXPECT_TRUE(script.starts_with("window.__KORVANI_BRIDGE__.__deliver(5,")) << script;
  EXPECT_EQ(last_argument(script, 1), payload);
}

TEST(LeadingRequestId, ReadsOnlyAWellFormedLeadingId) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {R"({"id":12,"cmd":"x","args":[[[[]]]]})", 12},
      {R"({"id":0})", 0},
      {R"({"id":18446744073709551615,"cmd":"x"})", 18446744073709551615ull},
      {R"({"id":18446744073709551616,"cmd":"x"})", std::nullopt},
      {R"({"id":-1,"cmd":"x"})", std::nullopt},
      {R"({"id":1.5,"cmd":"x"})", std::nullopt},
      {R"({"id":"3","cmd":"x"})", std::nullopt},
      {R"({"id":3)", std::nullopt},
      {R"( {"id":3,"cmd":"x"})", std::nullopt},
      {R"({"cmd":"x","id":3})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leading_request_id(c.text), c.id) << c.text;
  }
}

TEST(ChannelRoutes, RewritesEveryChannelArgumentToAFreshHostId) {
  ChannelRoutes routes;
  json args = {{"onEvent", {{"__korvaniChannel", 1}}},
               {"list", json::array({json{{"__korvaniChannel", 2}}, 5})},
               {"deep", {{"inner", {{"__korvaniChannel", 1}}}}},
               // Not channel markers: extra keys, or an id that is not a whole number.
               {"extra", {{"__korvaniChannel", 3}, {"x", 1}}},
               {"negative", {{"__korvaniChannel", -4}}},
               {"text", {{"__korvaniChannel", "5"}}}};
  routes.bind(args, 1);
  EXPECT_EQ(routes.size(), 3u);

  const auto host_a = args["onEvent"]["__korvaniChannel"].get<std::uint64_t>();
  const auto host_b = args["list"][0]["__korvaniChannel"].get<std::uint64_t>();
  const auto host_c = args["deep"]["inner"]["__korvaniChannel"].get<std::uint64_t>();
  EXPECT_NE(host_a, host_c) << "one page id used twice still gets two host channels";
  EXPECT_EQ(routes.route(host_a, 1, false), 1u);
  EXPECT_EQ(routes.route(host_b, 1, false), 2u);
  EXPECT_EQ(routes.route(host_c, 1, false), 1u);
  EXPECT_EQ(args["extra"]["__korvaniChannel"], 3);
  EXPECT_EQ(args["negative"]["__korvaniChannel"], -4);
  EXPECT_EQ(args["text"]["__korvaniChannel"], "5");
}

TEST(ChannelRoutes, EndsWithTheEndMarker) {
  ChannelRoutes routes;
  json args = {{"onEvent", {{"__korvaniChannel", 1}}}};
  routes.bind(args, 1);
  const auto host = args["onEvent"]["__korvaniChannel"].get<std::uint64_t>();
  EXPECT_EQ(routes.route(host, 1, false), 1u);
  EXPECT_EQ(routes.route(host, 1, true), 1u);
  EXPECT_EQ(routes.route(host, 1, false), std::nullopt);
  EXPECT_EQ(routes.size(), 0u);
}

TEST(ChannelRoutes, KeepsAReloadedPageApartFromTheChannelsOfItsPredecessor) {
  ChannelRoutes routes;
  // Both page loads number their first channel 1.
  json old_args = {{"onEvent", {{"__korvaniChannel", 1}}}};
  routes.bind(old_args, 1);
  json new_args = {{"onEvent", {{"__korvaniChannel", 1}}}};
  routes.bind(new_args, 2);
  const auto old_host = old_args["onEvent"]["__korvaniChannel"].get<std::uint64_t>();
  const auto new_host = new_args["onEvent"]["__korvaniChannel"].get<std::uint64_t>();

  EXPECT_EQ(routes.route(old_host, 2, false), std::nullopt) << "the old download must not reach the new page";
  EXPECT_EQ(routes.route(new_host, 2, false), 1u);
  EXPECT_EQ(routes.size(), 1u) << "the stale route is forgotten once seen";

  json later = {{"onEvent", {{"__korvaniChannel", 2}}}};
  routes.bind(later, 2);
  routes.drop_before(3);
  EXPECT_EQ(routes.size(), 0u);
}

}  // namespace
}  // namespace korvani::window
