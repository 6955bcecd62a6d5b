/*
 * Reads and writes sessions and their refresh tokens on the caller's connection; the statements
 * are atomic only within the caller's transaction. Tokens are stored only as token_hash. Each
 * successor row points through parent_id at the token it replaced. A refresh calls
 * lock_refresh_token and then rotate_refresh_token in one transaction, so the row lock lasts until
 * commit.
 */
#include "auth/session_store.hpp"

#include "auth/secret_token.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {
namespace {

void store_refresh_token(PGconn* conn, const std::string& token, const std::string& user_id,
                         const std::string& session_id, const db::Param& parent_id) {
  // parent_id is null for a session's first token (std::nullopt from create_session); otherwise it
  // is the id of the token being rotated out.
  db::exec(conn,
           "INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, parent_id) "
           "VALUES ($1, $2::uuid, $3::uuid, $4::bigint)",
           {token_hash(token), user_id, session_id, parent_id});
}

}  // namespace

NewSession create_session(PGconn* conn, const std::string& user_id, const std::string& auth_method,
                          const std::string& user_agent, const std::string& ip) {
  const db::Result result = db::exec(conn,
                                     "INSERT INTO auth.sessions (user_id, auth_method, user_agent, ip) "
                                     "VALUES ($1::uuid, $2, $3, $4) RETURNING id::text",
                                     {user_id, auth_method, user_agent.substr(0, 512), ip});
  NewSession session;
  session.session_id = db::get_text(result, 0, 0);
  // The clear token goes only to the caller; the database receives its hash.
  session.refresh_token = random_token();
  store_refresh_token(conn, session.refresh_token, user_id, session.session_id, std::nullopt);
  return session;
}

PresentedRefreshToken lock_refresh_token(PGconn* conn, const std::string& token) {
  const db::Result result =
      db::exec(conn,
               "SELECT rt.id, rt.revoked, rt.user_id::text, rt.session_id::text, s.auth_method, "
               "(extract(epoch FROM rt.updated_at) * 1000000)::bigint "
               "FROM auth.refresh_tokens rt JOIN auth.sessions s ON s.id = rt.session_id "
               "WHERE rt.token_hash = $1 FOR UPDATE OF rt",
               {token_hash(token)});
  PresentedRefreshToken presented;
  // For an unknown token, state stays unknown, the other fields keep their defaults, and no
  // successor is looked up.
  if (db::rows(result) == 0) return presented;
  presented.id = std::stoll(db::get_text(result, 0, 0));
  // libpq gives a boolean in text form as "t" or "f".
  presented.state = db::get_text(result, 0, 1) == "t" ? PresentedRefreshToken::State::revoked
                                                      : PresentedRefreshToken::State::active;
  presented.user_id = db::get_text(result, 0, 2);
  presented.session_id = db::get_text(result, 0, 3);
  presented.auth_method = db::get_text(result, 0, 4);
  // updated_at comes back as microseconds since the epoch. For a revoked token it is the time of
  // use that rotate_refresh_token wrote.
  presented.revoked_at = std::chrono::system_clock::time_point(
      std::chrono::microseconds(std::stoll(db::get_text(result, 0, 5))));
  // Read after the lock, in a statement of its own: a request that waited for the lock while
  // another one (of this instance or another) rotated the token must see the successor that one
  // committed, which the locking statement's snapshot, taken before the wait, does not hold.
  const db::Result successor =
      db::exec(conn,
               "SELECT token_hash FROM auth.refresh_tokens "
               "WHERE parent_id = $1::bigint AND NOT revoked ORDER BY id DESC LIMIT 1",
               {std::to_string(presented.id)});
  // The newest child that is not revoked. Once the successor has itself been rotated, none is
  // found and live_successor_hash stays empty.
  if (db::rows(successor) > 0) presented.live_successor_hash = db::get(successor, 0, 0);
  return presented;
}

void rotate_refresh_token(PGconn* conn, const PresentedRefreshToken& presented, const std::string& successor,
                          std::chrono::system_clock::time_point now) {
  // The time of use comes from the service's clock, which also measures the reuse interval.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // The time of use is written as microseconds from `now`, so revoked_at, read back later, is on
  // the same clock.
  db::exec(conn,
           "UPDATE auth.refresh_tokens SET revoked = true, "
           "updated_at = 'epoch'::timestamptz + $2::bigint * interval '1 microsecond' WHERE id = $1::bigint",
           {std::to_string(presented.id), std::to_string(micros)});
  // The session's timestamps take the database's now(), not the service clock.
  db::exec(conn, "UPDATE auth.sessions SET refreshed_at = now(), updated_at = now() WHERE id = $1::uuid",
           {presented.session_id});
  // The successor's parent_id is the presented id, which is what lock_refresh_token's second query
  // looks for.
  store_refresh_token(conn, successor, presented.user_id, presented.session_id, std::to_string(presented.id));
}

bool session_exists(PGconn* conn, const std::string& session_id, const std::string& user_id) {
  // Both id and owner must match, so a session id paired with another user gives false.
  const db::Result result = db::exec(
      conn, "SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND user_id = $2::uuid", {session_id, user_id});
  return db::rows(result) > 0;
}

std::optional<std::string> session_auth_method(PGconn* conn, const std::string& session_id) {
  const db::Result result =
      db::exec(conn, "SELECT auth_method FROM auth.sessions WHERE id = $1::uuid", {session_id});
  // Empty when the session no longer exists.
  if (db::rows(result) == 0) return std::nullopt;
  return db::get_text(result, 0, 0);
}

void delete_session(PGconn* conn, const std::string& session_id) {
  db::exec(conn, "DELETE FROM auth.sessions WHERE id = $1::uuid", {session_id});
}

void delete_user_sessions(PGconn* conn, const std::string& user_id) {
  db::exec(conn, "DELETE FROM auth.sessions WHERE user_id = $1::uuid", {user_id});
}

void delete_other_sessions(PGconn* conn, const std::string& user_id, const std::string& keep_session_id) {
  // Every session of the user except keep_session_id.
  db::exec(conn, "DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid",
           {user_id, keep_session_id});
}

}  // namespace korvani::cloud::auth
