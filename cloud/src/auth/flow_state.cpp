/*
 * Implements the PKCE stage of mail links in three steps on auth.flow_state. save_code_challenge
 * stores one challenge per user and method. issue_auth_code later attaches the hash of a random
 * code to that row while the row is still fresh. exchange_auth_code deletes the row found by the
 * code's hash and checks the presented verifier against the stored challenge. Every statement runs
 * on the connection passed in.
 */
#include "auth/flow_state.hpp"

#include <sodium.h>

#include "auth/auth_error.hpp"
#include "auth/jwt.hpp"
#include "auth/secret_token.hpp"
#include "common/text.hpp"
#include "db/pg.hpp"
#include "server/api_key.hpp"

namespace korvani::cloud::auth {

// A SHA-256 digest is 32 bytes, and unpadded base64url turns it into 43 characters, which is the
// lower bound save_code_challenge accepts.
std::string s256_challenge(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void save_code_challenge(PGconn* conn, const std::string& user_id, const std::string& method,
                         const std::string& challenge, const std::string& challenge_method) {
  // The method is stored lower-cased, so exchange_auth_code only ever has to compare against
  // "s256".
  const std::string normalized = common::ascii_lower(challenge_method);
  if (normalized != "s256" && normalized != "plain") {
    throw AuthError(ErrorCode::validation_failed, "code_challenge_method must be s256 or plain");
  }
  if (challenge.size() < 43 || challenge.size() > 128) {
    throw AuthError(ErrorCode::validation_failed, "code_challenge must be 43 to 128 characters long");
  }
  // Deleting first leaves at most one challenge per user and method, the latest one.
  db::exec(conn, "DELETE FROM auth.flow_state WHERE user_id = $1::uuid AND authentication_method = $2",
           {user_id, method});
  db::exec(
      conn,
      "INSERT INTO auth.flow_state (user_id, authentication_method, code_challenge, code_challenge_method) "
      "VALUES ($1::uuid, $2, $3, $4)",
      {user_id, method, challenge, normalized});
}

std::optional<std::string> issue_auth_code(PGconn* conn, const std::string& user_id,
                                           const std::string& method,
                                           std::chrono::seconds challenge_lifetime) {
  const std::string code = random_token();
  // Because of `auth_code_hash IS NULL`, a row receives a code at most once. A challenge older
  // than challenge_lifetime matches nothing, so the caller gets nothing back.
  const db::Result result =
      db::exec(conn,
               "UPDATE auth.flow_state SET auth_code_hash = $3, auth_code_issued_at = now() "
               "WHERE user_id = $1::uuid AND authentication_method = $2 AND auth_code_hash IS NULL "
               "AND created_at > now() - make_interval(secs => $4::float8) RETURNING id",
               {user_id, method, token_hash(code), std::to_string(challenge_lifetime.count())});
  if (db::rows(result) == 0) return std::nullopt;
  return code;
}

ExchangedCode exchange_auth_code(PGconn* conn, const std::string& auth_code, const std::string& verifier,
                                 std::chrono::seconds code_lifetime) {
  // The row is deleted before any check, so a code is consumed even when it turns out stale or its
  // verifier is wrong. Column 4 is a boolean that comes back as "t" or "f".
  const db::Result result =
      db::exec(conn,
               "DELETE FROM auth.flow_state WHERE auth_code_hash = $1 "
               "RETURNING user_id::text, authentication_method, code_challenge, code_challenge_method, "
               "auth_code_issued_at > now() - make_interval(secs => $2::float8)",
               {token_hash(auth_code), std::to_string(code_lifetime.count())});
  if (db::rows(result) == 0 || db::get_text(result, 0, 4) != "t")
    throw AuthError(ErrorCode::flow_state_not_found);
  const std::string challenge = db::get_text(result, 0, 2);
  // For "plain" the verifier itself must equal the stored challenge.
  const std::string expected = db::get_text(result, 0, 3) == "s256" ? s256_challenge(verifier) : verifier;
  // An empty verifier is refused outright, before any comparison could match.
  if (verifier.empty() || !server::constant_time_equals(expected, challenge)) {
    throw AuthError(ErrorCode::bad_code_verifier);
  }
  return ExchangedCode{db::get_text(result, 0, 0), db::get_text(result, 0, 1)};
}

}  // namespace korvani::cloud::auth
