// Mail links: where they may redirect, and which addresses may receive them.
#include <gtest/gtest.h>

#include "auth/email_address.hpp"
#include "auth/redirect_policy.hpp"

namespace korvani::cloud::auth {
namespace {

// The cases show what allows compares: scheme and host case-insensitively, an explicit port 443 as
// equal to none, and the path by whole segments, so /web and /web/... pass while /webhooks and /
// do not. A changed scheme or port, a longer host, user info or a scheme-relative URL are all
// refused.
TEST(RedirectPolicy, AllowsOnlyTheSiteAndConfiguredAddresses) {
  const RedirectPolicy policy("https://app.korvani.test/web", {"http://localhost:5173"});
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://app.korvani.test/web", true},
      {"https://app.korvani.test/web/auth/callback/?return_to=korvani://done", true},
      {"HTTPS://APP.korvani.test/web/reset-password/", true},
      {"https://app.korvani.test:443/web/x", true},
      {"http://localhost:5173/reset-password/", true},
      {"https://app.korvani.test/webhooks", false},
      {"https://app.korvani.test/", false},
      {"http://app.korvani.test/web", false},
      {"https://app.korvani.test:8443/web", false},
      {"https://app.korvani.test.evil.example/web", false},
      {"https://evil.example/?https://app.korvani.test/web", false},
      {"https://user@app.korvani.test/web", false},
      {"http://localhost:5174/", false},
      {"javascript:alert(1)", false},
      {"//evil.example/web", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(policy.allows(url), allowed) << url;
    // resolve returns an allowed URL unchanged and replaces any other with the site URL.
    EXPECT_EQ(policy.resolve(url), allowed ? url : "https://app.korvani.test/web") << url;
  }
}

TEST(RedirectPolicy, PutsTheSessionInTheFragmentAndCodeInTheQuery) {
  // An existing fragment is replaced, the query is kept and values are percent-encoded: a space
  // becomes %20 and & becomes %26, while '.', '-' and '_' stay as they are.
  EXPECT_EQ(with_fragment("https://a.test/cb?x=1#old",
                          {{"access_token", "a.b-c_d"}, {"error_description", "a b&c"}}),
            "https://a.test/cb?x=1#access_token=a.b-c_d&error_description=a%20b%26c");
  // The parameter is appended with & after an existing query, the fragment is dropped, and '/' is
  // encoded as %2F.
  EXPECT_EQ(with_query_param("https://a.test/cb?x=1#frag", "code", "c/d"),
            "https://a.test/cb?x=1&code=c%2Fd");
  EXPECT_EQ(with_query_param("https://a.test/cb", "code", "c"), "https://a.test/cb?code=c");
}

TEST(EmailAddress, NormalizesPlausibleMailboxesAndRefusesTheRest) {
  // Surrounding spaces are trimmed and the whole address, local part included, is lowercased.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"  Owner@Shop.Example ", "owner@shop.example"},
      {"first.last+tag@mail.co.ug", "first.last+tag@mail.co.ug"},
      {"o'brien@x-y.example", "o'brien@x-y.example"},
  };
  for (const auto& [input, expected] : accepted) EXPECT_EQ(normalize_email(input), expected) << input;

  // Refused forms include a domain without a dot, a doubled @, a space, an embedded CR LF, quotes,
  // angle brackets, a label starting with a hyphen, an empty label, a leading dot and non-ASCII
  // letters.
  for (const char* refused :
       {"", "owner", "owner@", "@shop.example", "owner@shop", "a@@shop.example", "two words@shop.example",
        "owner@shop.example\r\nBcc: x@y.example", "\"quoted\"@shop.example", "<owner@shop.example>",
        "owner@-shop.example", "owner@shop..example", ".owner@shop.example", "ünïcode@shop.example"}) {
    EXPECT_FALSE(normalize_email(refused).has_value()) << refused;
  }
  // At 260 characters in all, this address is over the accepted length.
  EXPECT_FALSE(normalize_email(std::string(250, 'a') + "@x.example").has_value());
}

}  // namespace
}  // namespace korvani::cloud::auth
