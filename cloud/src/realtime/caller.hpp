#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/jwt.hpp"

namespace korvani::cloud::realtime {

// Who a channel subscribes as: the role and JWT claims its visibility checks run with.
struct Caller {
  std::string role = "anon";
  nlohmann::json claims = {{"role", "anon"}};
  std::int64_t expires_at = 0;  // unix seconds; 0 for the anonymous caller, whose key does not expire

  bool expired(std::int64_t now) const { return expires_at != 0 && expires_at <= now; }
  // Channels with equal keys see the same rows, so one check serves them all.
  std::string key() const { return role + '\n' + claims.dump(); }
};

struct CallerCheck {
  std::optional<Caller> caller;
  std::string error;  // user-readable, sent back to the client
};

// A missing token or the publishable key itself means the anonymous caller; anything else must
// be a valid HS256 access token of this service for role anon or authenticated.
CallerCheck identify_caller(std::string_view token, const auth::JwtCodec& jwt,
                            std::string_view publishable_key, std::int64_t now);

}  // namespace korvani::cloud::realtime
