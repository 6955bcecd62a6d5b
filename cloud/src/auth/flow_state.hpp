#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <optional>
#include <string>

// The auth code flow (PKCE) of mail links, over auth.flow_state on the caller's transaction.
namespace korvani::cloud::auth {

// Remembers the client's code challenge for the user's next `method` link ("signup" or
// "recovery"). `challenge_method` is "s256" or "plain" (any letter case).
void save_code_challenge(PGconn* conn, const std::string& user_id, const std::string& method,
                         const std::string& challenge, const std::string& challenge_method);

// When the user has a pending challenge for `method`, issues its auth code (returned in
// clear, stored hashed); else nothing, and the link uses the implicit flow.
std::optional<std::string> issue_auth_code(PGconn* conn, const std::string& user_id,
                                           const std::string& method,
                                           std::chrono::seconds challenge_lifetime);

struct ExchangedCode {
  std::string user_id;
  std::string method;
};

// Uses up an auth code whose challenge matches `verifier`. Throws AuthError
// (flow_state_not_found, bad_code_verifier) otherwise.
ExchangedCode exchange_auth_code(PGconn* conn, const std::string& auth_code, const std::string& verifier,
                                 std::chrono::seconds code_lifetime);

// base64url(SHA-256(verifier)), the S256 challenge of a verifier.
std::string s256_challenge(const std::string& verifier);

}  // namespace korvani::cloud::auth
