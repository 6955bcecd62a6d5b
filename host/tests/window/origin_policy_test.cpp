#include "window/origin_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace korvani::window {
namespace {

TEST(OriginOf, ReadsSchemeHostAndPortTheWayBrowsersDo) {
  struct Case {
    const char* uri;
    std::optional<Origin> expected;
  };
  const Case cases[] = {
      {"korvani://app/index.html", Origin{"korvani", "app", -1}},
      {"HTTP://LocalHost:3000/route?x#y", Origin{"http", "localhost", 3000}},
      {"https://example.com", Origin{"https", "example.com", 443}},
      {"https://example.com:443/", Origin{"https", "example.com", 443}},
      {"http://[::1]:3000/", Origin{"http", "[::1]", 3000}},
      // The host is what follows the last "@", and a backslash ends the authority.
      {"http://localhost:3000@evil.example/", Origin{"http", "evil.example", 80}},
      {"http://evil.example@localhost:3000/", Origin{"http", "localhost", 3000}},
      {"http://localhost:3000\\@evil.example/", Origin{"http", "localhost", 3000}},
      {"about:blank", std::nullopt},
      {"mailto:shop@example.com", std::nullopt},
      {"http://host:99999/", std::nullopt},
      {"http://host:80x/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"1http://host/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_of(c.uri), c.expected) << c.uri;
  }
}

TEST(OriginPolicy, ReleaseBuildTrustsOnlyTheAppScheme) {
  const OriginPolicy policy("");
  EXPECT_EQ(policy.start_url(), "korvani://app/");
  struct Case {
    const char* uri;
    bool own_page;
    bool may_load;
  };
  const Case cases[] = {
      {"korvani://app/", true, true},
      {"korvani://app/inventory/index.html?x=1", true, true},
      {"KORVANI://APP/", true, true},
      {"http://localhost:3000/", false, false},
      {"https://korvani.example/", false, false},
      {"korvani:app", false, false},
      // Frames that take over the origin of the page that made them.
      {"about:blank", false, true},
      {"about:blank#top", false, true},
      {"about:srcdoc", false, true},
      {"blob:korvani://app/5f0c-uuid", false, true},
      // Everything else could host a foreign script next to the bridge.
      {"about:blankx", false, false},
      {"blob:https://evil.example/5f0c-uuid", false, false},
      {"blob:", false, false},
      {"data:text/html,<script>1</script>", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_own_page(c.uri), c.own_page) << c.uri;
    EXPECT_EQ(policy.may_load(c.uri), c.may_load) << c.uri;
  }
}

TEST(OriginPolicy, DevelopmentBuildAlsoTrustsExactlyTheServerOrigin) {
  const OriginPolicy policy("http://localhost:3000");
  EXPECT_EQ(policy.start_url(), "http://localhost:3000");
  EXPECT_TRUE(policy.is_own_page("http://localhost:3000/dashboard"));
  EXPECT_TRUE(policy.is_own_page("korvani://app/"));
  for (const char* other : {"http://localhost:3001/", "https://localhost:3000/", "http://127.0.0.1:3000/",
                            "http://localhost.evil.example:3000/"}) {
    EXPECT_FALSE(policy.is_own_page(other)) << other;
    EXPECT_FALSE(policy.may_load(other)) << other;
  }
}

TEST(OriginPolicy, RefusesADevelopmentAddressThatIsNotHttp) {
  for (const char* bad : {"localhost:3000", "ftp://localhost:3000", "http://", "korvani://app/"}) {
    EXPECT_THROW(OriginPolicy{bad}, std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace korvani::window
