/*
 * Encodes and checks HS256 JSON Web Tokens with libsodium. sign joins the base64url header and
 * claims with a dot and appends an HMAC-SHA256 of that text. verify splits the token at its two
 * dots and checks the header's alg. It then recomputes the signature and compares it in constant
 * time, and only after that parses the claims and tests "exp". The base64url helpers use the
 * URL-safe alphabet without padding.
 */
#include "auth/jwt.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvani::cloud::auth {
namespace {

// Parsing with exceptions disabled returns a discarded value instead of throwing, so bad JSON and
// non-object JSON both become nothing.
std::optional<nlohmann::json> decode_object(std::string_view part) {
  const auto bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length libsodium reports includes a terminating NUL; 32 bytes need 43 characters
  // plus 1. The strlen resize below drops that NUL.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // Every 4 characters decode to at most 3 bytes, and the +3 covers a trailing partial group; 43
  // characters get room for 35 bytes and decode to 32.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Requiring `end` to reach the end of the text rejects input that carries trailing characters
  // outside the alphabet.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Only counts dots; verify does the actual checking.
bool looks_like_jwt(std::string_view text) { return std::count(text.begin(), text.end(), '.') == 2; }

JwtCodec::JwtCodec(std::string secret) : secret_(std::move(secret)) {}

std::string JwtCodec::signature(std::string_view signing_input) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret_.data()), secret_.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signing_input.data()),
                                signing_input.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

std::string JwtCodec::sign(const nlohmann::json& claims) const {
  // The header never changes, so it is encoded once and reused by every call.
  static const std::string kHeader = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  const std::string signing_input = kHeader + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(signature(signing_input));
}

// `check` starts with no claims and failure `malformed`, so every early return that sets nothing
// reports a malformed token.
JwtCheck JwtCodec::verify(std::string_view token, std::int64_t now_unix) const {
  JwtCheck check;
  const std::size_t first = token.find('.');
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return check;

  const auto header = decode_object(token.substr(0, first));
  if (!header) return check;
  const auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256") {
    check.failure = JwtFailure::unsupported_algorithm;
    return check;
  }

  // The signature covers everything before the second dot, exactly the text sign produced. It is
  // checked before the claims are parsed, so the body of a forged token is never read.
  const auto presented = base64url_decode(token.substr(second + 1));
  const std::string expected = signature(token.substr(0, second));
  // Comparing sizes first lets sodium_memcmp compare a fixed length that both buffers have.
  if (!presented || presented->size() != expected.size() ||
      sodium_memcmp(presented->data(), expected.data(), expected.size()) != 0) {
    check.failure = JwtFailure::bad_signature;
    return check;
  }

  auto claims = decode_object(token.substr(first + 1, second - first - 1));
  if (!claims) return check;
  const auto exp = claims->find("exp");
  if (exp == claims->end() || !exp->is_number()) return check;
  // "exp" is compared as a double, so integer and fractional values both work. A token whose exp
  // equals now_unix counts as expired.
  if (exp->get<double>() <= static_cast<double>(now_unix)) {
    check.failure = JwtFailure::expired;
    return check;
  }
  check.claims = std::move(claims);
  return check;
}

}  // namespace korvani::cloud::auth
