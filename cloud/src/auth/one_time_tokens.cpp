/*
 * Stores and redeems single-use link tokens in auth.one_time_tokens. issue_link_token keeps only
 * the hash of a fresh random token, one row per user and token type. redeem_link_token deletes the
 * matching row and returns it only if it was younger than the lifetime.
 */
#include "auth/one_time_tokens.hpp"

#include "auth/secret_token.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

// The final return after the switch covers values outside the three enumerators, mapping them to
// the confirmation type.
const char* token_type_name(LinkPurpose purpose) {
  switch (purpose) {
    case LinkPurpose::confirmation:
      return "confirmation_token";
    case LinkPurpose::recovery:
      return "recovery_token";
    case LinkPurpose::email_change:
      return "email_change_token";
  }
  return "confirmation_token";
}

std::string issue_link_token(PGconn* conn, const std::string& user_id, LinkPurpose purpose,
                             const std::string& sent_to) {
  const std::string token = random_token();
  // The upsert on (user_id, token_type) overwrites the hash and restarts created_at, so any
  // earlier token of that purpose no longer matches a row.
  db::exec(conn,
           "INSERT INTO auth.one_time_tokens (user_id, token_type, token_hash, relates_to) "
           "VALUES ($1::uuid, $2, $3, $4) "
           "ON CONFLICT (user_id, token_type) DO UPDATE "
           "SET token_hash = excluded.token_hash, relates_to = excluded.relates_to, created_at = now()",
           {user_id, std::string(token_type_name(purpose)), token_hash(token), sent_to});
  return token;
}

std::optional<RedeemedToken> redeem_link_token(PGconn* conn, const std::string& token, LinkPurpose purpose,
                                               std::chrono::seconds lifetime) {
  // The row is found by hash and type together, so a recovery token cannot redeem a confirmation.
  // Freshness is computed by the database against its own clock.
  const db::Result result =
      db::exec(conn,
               "DELETE FROM auth.one_time_tokens WHERE token_hash = $1 AND token_type = $2 "
               "RETURNING user_id::text, relates_to, created_at > now() - make_interval(secs => $3::float8)",
               {token_hash(token), std::string(token_type_name(purpose)), std::to_string(lifetime.count())});
  // A deleted but stale row ("f") is treated the same as an unknown token.
  if (db::rows(result) == 0 || db::get_text(result, 0, 2) != "t") return std::nullopt;
  return RedeemedToken{db::get_text(result, 0, 0), db::get_text(result, 0, 1)};
}

}  // namespace korvani::cloud::auth
