#pragma once

#include <string>
#include <string_view>

namespace korvani::cloud::auth {

// A random token of 32 bytes, base64url without padding (43 characters). Used for refresh
// tokens, mail link tokens and auth codes.
std::string random_token();

// The refresh token that follows `token` in its session: a keyed hash of it, so that a refresh
// retried with the same token (its answer lost) can be answered with the very same successor.
// `key` is secret to the service (see successor_key).
std::string successor_token(std::string_view key, std::string_view token);

// The key of successor_token, derived from the service's signing secret, so that every
// instance on one database derives the same successors.
std::string successor_key(std::string_view signing_secret);

// Hex SHA-256: the only form in which tokens are stored, so a copy of the database does not
// hand out live tokens.
std::string token_hash(std::string_view token);

}  // namespace korvani::cloud::auth
