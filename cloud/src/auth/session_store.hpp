#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <optional>
#include <string>

// SQL over auth.sessions and auth.refresh_tokens, on the caller's transaction.
namespace korvani::cloud::auth {

struct NewSession {
  std::string session_id;
  std::string refresh_token;  // the only copy of the token in clear
};

// Starts a session for a sign-in by `auth_method` (password, otp, recovery) with its first
// refresh token.
NewSession create_session(PGconn* conn, const std::string& user_id, const std::string& auth_method,
                          const std::string& user_agent, const std::string& ip);

struct PresentedRefreshToken {
  enum class State { unknown, revoked, active } state = State::unknown;
  long long id = 0;
  std::string user_id;
  std::string session_id;
  std::string auth_method;
  // For a revoked token: when it was used, and the hash of its successor while that one is
  // still unused.
  std::chrono::system_clock::time_point revoked_at;
  std::optional<std::string> live_successor_hash;
};

// Looks up a presented refresh token and locks its row until the transaction ends, so two
// refreshes with one token cannot both succeed.
PresentedRefreshToken lock_refresh_token(PGconn* conn, const std::string& token);

// Revokes the presented token as used at `now` and stores `successor` as the next one of its session.
void rotate_refresh_token(PGconn* conn, const PresentedRefreshToken& presented, const std::string& successor,
                          std::chrono::system_clock::time_point now);

bool session_exists(PGconn* conn, const std::string& session_id, const std::string& user_id);
std::optional<std::string> session_auth_method(PGconn* conn, const std::string& session_id);

// Ends sessions (their refresh tokens go with them).
void delete_session(PGconn* conn, const std::string& session_id);
void delete_user_sessions(PGconn* conn, const std::string& user_id);
void delete_other_sessions(PGconn* conn, const std::string& user_id, const std::string& keep_session_id);

}  // namespace korvani::cloud::auth
