/*
 * Decides whom a realtime connection acts as, from the token it presents. An empty token or the
 * publishable key gives a default Caller without any JWT check. Any other token must verify as a
 * JWT whose role is anon or authenticated. Every failure returns a message instead of a Caller.
 */
#include "realtime/caller.hpp"

#include "server/api_key.hpp"

namespace korvani::cloud::realtime {

CallerCheck identify_caller(std::string_view token, const auth::JwtCodec& jwt,
                            std::string_view publishable_key, std::int64_t now) {
  if (token.empty() || server::constant_time_equals(token, publishable_key)) return CallerCheck{Caller{}, {}};
  const auth::JwtCheck check = jwt.verify(token, now);
  if (!check.ok()) {
    switch (check.failure) {
      case auth::JwtFailure::expired:
        return CallerCheck{std::nullopt, "Token has expired"};
      case auth::JwtFailure::bad_signature:
        return CallerCheck{std::nullopt, "Invalid token: signature does not match"};
      case auth::JwtFailure::unsupported_algorithm:
        return CallerCheck{std::nullopt, "Invalid token: unsupported signing algorithm"};
      case auth::JwtFailure::malformed:
        break;
    }
    // malformed, and any failure value not listed above, fall through to this message.
    return CallerCheck{std::nullopt, "Invalid token: malformed"};
  }
  Caller caller;
  // A token without a role claim counts as anon.
  caller.role = check.claims->value("role", std::string("anon"));
  if (caller.role != "anon" && caller.role != "authenticated") {
    return CallerCheck{std::nullopt, "Invalid token: role \"" + caller.role + "\" is not accepted here"};
  }
  caller.claims = *check.claims;
  const auto exp = caller.claims.find("exp");
  if (exp != caller.claims.end() && exp->is_number())
    caller.expires_at = static_cast<std::int64_t>(exp->get<double>());
  return CallerCheck{std::move(caller), {}};
}

}  // namespace korvani::cloud::realtime
