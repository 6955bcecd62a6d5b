/*
 * Checks JwtCodec against a fixed secret and a fixed clock, kNow, which verify takes as an
 * argument so that expiry never depends on the wall clock. Tokens are signed from claims(), taken
 * apart at their dots by split, altered piece by piece through Parts, rejoined and handed to
 * verify, which must refuse each one with a specific JwtFailure. The base64url helpers are checked
 * separately for coverage of every byte value and for refusing padding.
 */
#include "auth/jwt.hpp"

#include <gtest/gtest.h>

namespace korvani::cloud::auth {
namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef-test";
constexpr std::int64_t kNow = 1'700'000'000;

// exp defaults to one hour after kNow; passing kNow - 1 or kNow builds the expired cases.
nlohmann::json claims(std::int64_t exp = kNow + 3600) {
  return {{"sub", "5b1f0c2e-0000-4000-8000-000000000001"},
          {"role", "authenticated"},
          {"exp", exp},
          {"iat", kNow}};
}

struct Parts {
  std::string header, body, signature;
  std::string join() const { return header + "." + body + "." + signature; }
};

// Splits at the first two dots: for "h.b.s", a is 1 and b is 3, giving "h", "b" and "s". It is
// only applied to well-formed signed tokens.
Parts split(const std::string& token) {
  const auto a = token.find('.');
  const auto b = token.find('.', a + 1);
  return {token.substr(0, a), token.substr(a + 1, b - a - 1), token.substr(b + 1)};
}

TEST(Jwt, SignedTokenVerifiesWithItsClaims) {
  const JwtCodec codec(kSecret);
  const std::string token = codec.sign(claims());
  const JwtCheck check = codec.verify(token, kNow);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(*check.claims, claims());
  // The header must decode to exactly these two fields and nothing more.
  const auto header = nlohmann::json::parse(*base64url_decode(split(token).header));
  EXPECT_EQ(header, nlohmann::json({{"alg", "HS256"}, {"typ", "JWT"}}));
}

TEST(Jwt, RefusesForgedAlteredAndExpiredTokens) {
  const JwtCodec codec(kSecret);
  const std::string good = codec.sign(claims());
  const Parts parts = split(good);
  nlohmann::json admin = claims();
  admin["role"] = "service_role";
  // The forged body raises the role but keeps the original signature, so only the signature check
  // can catch it.
  const std::string admin_body = base64url_encode(admin.dump());

  struct Case {
    const char* name;
    std::string token;
    JwtFailure expected;
  };
  // The expected reasons fix the order of checks: a non-HS256 alg is reported even when the old
  // valid signature is kept, and an exp equal to now already counts as expired, so exp must be
  // strictly greater than now. A truncated signature is a bad signature, while a missing exp is
  // malformed.
  const std::vector<Case> cases = {
      {"alg none without signature",
       Parts{base64url_encode(R"({"alg":"none","typ":"JWT"})"), parts.body, ""}.join(),
       JwtFailure::unsupported_algorithm},
      {"alg none keeping the old signature",
       Parts{base64url_encode(R"({"alg":"none"})"), parts.body, parts.signature}.join(),
       JwtFailure::unsupported_algorithm},
      {"alg HS512", Parts{base64url_encode(R"({"alg":"HS512"})"), parts.body, parts.signature}.join(),
       JwtFailure::unsupported_algorithm},
      {"signed with another secret", JwtCodec(kSecret + "x").sign(claims()), JwtFailure::bad_signature},
      {"body changed after signing", Parts{parts.header, admin_body, parts.signature}.join(),
       JwtFailure::bad_signature},
      {"signature truncated", Parts{parts.header, parts.body, parts.signature.substr(0, 20)}.join(),
       JwtFailure::bad_signature},
      {"expired one second ago", codec.sign(claims(kNow - 1)), JwtFailure::expired},
      {"expires this very second", codec.sign(claims(kNow)), JwtFailure::expired},
      {"no exp claim", codec.sign({{"sub", "x"}, {"role", "authenticated"}}), JwtFailure::malformed},
      {"two parts", parts.header + "." + parts.body, JwtFailure::malformed},
      {"four parts", good + ".x", JwtFailure::malformed},
      {"header not JSON", Parts{base64url_encode("alg"), parts.body, parts.signature}.join(),
       JwtFailure::malformed},
      {"not base64url", "***.***.***", JwtFailure::malformed},
      {"empty", "", JwtFailure::malformed},
  };
  for (const auto& c : cases) {
    const JwtCheck check = codec.verify(c.token, kNow);
    EXPECT_FALSE(check.ok()) << c.name;
    EXPECT_EQ(check.failure, c.expected) << c.name;
  }
}

TEST(Jwt, Base64UrlRoundTripsEveryByteAndRefusesPadding) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Lengths 0 to 3 cover every remainder of the length mod 3, which decides how the last group is
  // written; 255 and 256 bring in every byte value.
  for (std::size_t length : {0u, 1u, 2u, 3u, 255u, 256u}) {
    const std::string encoded = base64url_encode(bytes.substr(0, length));
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64url_decode(encoded), bytes.substr(0, length));
  }
  // A padded input is refused outright rather than having its padding stripped.
  EXPECT_FALSE(base64url_decode("YQ==").has_value());
}

}  // namespace
}  // namespace korvani::cloud::auth
