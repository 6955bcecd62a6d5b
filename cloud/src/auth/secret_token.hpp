#pragma once

#include <string>
#include <string_view>

namespace korvani::cloud::auth {

// A random token of 32 bytes, base64url without padding (43 characters). Used for refresh
// tokens, mail link tokens and auth codes.
std::string random_token();

// Hex SHA-256: the only form in which tokens are stored, so a copy of the database does not
// hand out live tokens.
std::string token_hash(std::string_view token);

}  // namespace korvani::cloud::auth
