#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvani::cloud::auth {

enum class JwtFailure {
  malformed,              // not three base64url parts of JSON, or no numeric "exp"
  unsupported_algorithm,  // anything but HS256, "none" included
  bad_signature,          // signed with another secret, or header/body changed after signing
  expired,
};

struct JwtCheck {
  std::optional<nlohmann::json> claims;  // set when the token is valid
  JwtFailure failure = JwtFailure::malformed;

  bool ok() const { return claims.has_value(); }
};

// HS256 JSON Web Tokens signed with the service's secret.
class JwtCodec {
 public:
  explicit JwtCodec(std::string secret);

  std::string sign(const nlohmann::json& claims) const;

  // Accepts only HS256 tokens signed with this secret whose "exp" lies after `now_unix`.
  JwtCheck verify(std::string_view token, std::int64_t now_unix) const;

 private:
  std::string signature(std::string_view signing_input) const;

  std::string secret_;
};

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Whether the text has the shape of a JWT (three dot-separated parts), before any checking.
bool looks_like_jwt(std::string_view text);

}  // namespace korvani::cloud::auth
