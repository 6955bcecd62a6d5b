// Getting and checking tokens: sign-in with a password, refresh-token rotation with its reuse
// window, the PKCE code exchange, and the access-token check of the endpoints that need one.
#include <regex>

#include "auth/auth_error.hpp"
#include "auth/auth_service.hpp"
#include "auth/email_address.hpp"
#include "auth/flow_state.hpp"
#include "auth/secret_token.hpp"
#include "auth/session_store.hpp"
#include "auth/user_store.hpp"
#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

namespace {

// The pattern is compiled once. It accepts either hex case and does not check the version digit.
bool is_uuid(const std::string& text) {
  static const std::regex kUuid(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(text, kUuid);
}

// Picks the answer for each failure kind. Malformed tokens, and any kind not listed, get the last
// message.
const char* bad_jwt_message(JwtFailure failure) {
  switch (failure) {
    case JwtFailure::expired:
      return "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired";
    case JwtFailure::bad_signature:
      return "invalid JWT: unable to parse or verify signature, token signature is invalid: signature is "
             "invalid";
    case JwtFailure::unsupported_algorithm:
      return "invalid JWT: unable to parse or verify signature, token is unverifiable: signing method is "
             "invalid";
    case JwtFailure::malformed:
      break;
  }
  return "invalid JWT: unable to parse or verify signature, token is malformed";
}

}  // namespace

nlohmann::json AuthService::sign_in(const std::string& email_text, const std::string& password,
                                    const ClientInfo& client) {
  if (email_text.empty()) throw AuthError(ErrorCode::validation_failed, "missing email or phone");
  // An address that does not normalize is used as typed. It still reaches the throttle and the
  // lookup, and fails as invalid_credentials.
  const std::string email = normalize_email(email_text).value_or(email_text);
  // The throttle is consulted before any database or hashing work, keyed by email and client
  // address.
  if (const auto wait = throttle_.retry_after(email, client.address); wait.count() > 0) {
    throw AuthError(ErrorCode::over_request_rate_limit,
                    "Too many failed sign-in attempts. Request rate limit reached; try again in " +
                        std::to_string(wait.count()) + " seconds.")
        .retry_after(wait);
  }

  std::optional<UserRecord> user;
  {
    // The connection is held only for the lookup and is returned when this block ends.
    auto lease = pool_.acquire();
    user = find_user_by_email(lease.get(), email);
  }
  // The hash is checked without holding a database connection: it takes a while on purpose.
  const bool password_ok =
      user && user->encrypted_password && hasher_.verify(*user->encrypted_password, password);
  // An unknown user, or one without a password, still pays for a hash, so the time taken does not
  // tell whether the account exists.
  if (!user || !user->encrypted_password) hasher_.verify_dummy(password);
  if (!password_ok) {
    throttle_.record_failure(email, client.address);
    throw AuthError(ErrorCode::invalid_credentials);
  }
  // Confirmation is checked only after a correct password, so email_not_confirmed is told only to
  // someone who knows the password. In that case record_success is not reached.
  if (!user->confirmed()) throw AuthError(ErrorCode::email_not_confirmed);
  throttle_.record_success(email);

  std::optional<std::string> rehashed;
  // A new hash is made before the second connection is taken. It is stored in the same transaction
  // as the new session.
  if (hasher_.needs_rehash(*user->encrypted_password)) rehashed = hasher_.hash(password);

  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  if (rehashed) set_password_hash(lease.get(), user->id, *rehashed);
  nlohmann::json session = open_session(lease.get(), user->id, "password", client);
  tx.commit();
  return session;
}

nlohmann::json AuthService::refresh(const std::string& refresh_token) {
  if (refresh_token.empty()) throw AuthError(ErrorCode::validation_failed, "refresh_token required");
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  // There are three outcomes: unknown gives refresh_token_not_found, revoked gives the retry
  // window or the end of the session, and active is rotated below.
  const PresentedRefreshToken presented = lock_refresh_token(lease.get(), refresh_token);
  switch (presented.state) {
    case PresentedRefreshToken::State::unknown:
      throw AuthError(ErrorCode::refresh_token_not_found);
    case PresentedRefreshToken::State::revoked: {
      // Used a moment ago and its successor not yet used: a retry whose answer was lost on a
      // bad line. It gets that same successor, so the client ends up where it would have been.
      const bool recent = clock_.now() - presented.revoked_at < settings_.refresh_reuse_interval;
      // The retry check works only because successor_token gives the same token for the same key
      // and input, so it can be compared with the stored hash.
      const std::string successor = successor_token(settings_.refresh_successor_key, refresh_token);
      if (recent && presented.live_successor_hash &&
          *presented.live_successor_hash == token_hash(successor)) {
        nlohmann::json session = session_json(lease.get(), presented.user_id, presented.session_id, successor,
                                              presented.auth_method);
        tx.commit();
        return session;
      }
      // A used token came back: someone holds a copy. End the whole session, so neither the
      // thief nor the owner can go on with it; the owner signs in again.
      delete_session(lease.get(), presented.session_id);
      // The deletion is committed before the throw, so it stays even though the request fails. The
      // SessionGate is told only after the commit.
      tx.commit();
      forget_session(presented.session_id);
      common::log::warn("refresh token reused; session " + presented.session_id + " ended");
      throw AuthError(ErrorCode::refresh_token_already_used);
    }
    case PresentedRefreshToken::State::active:
      break;
  }
  const std::string next = successor_token(settings_.refresh_successor_key, refresh_token);
  // The successor comes from the same derivation that the revoked branch later recomputes for a
  // retry.
  rotate_refresh_token(lease.get(), presented, next, clock_.now());
  nlohmann::json session =
      session_json(lease.get(), presented.user_id, presented.session_id, next, presented.auth_method);
  tx.commit();
  return session;
}

nlohmann::json AuthService::exchange_code(const std::string& auth_code, const std::string& verifier,
                                          const ClientInfo& client) {
  if (auth_code.empty() || verifier.empty()) {
    throw AuthError(ErrorCode::validation_failed,
                    "invalid request: both auth code and code verifier should be non-empty");
  }
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  // exchange_auth_code checks the code, the verifier and the lifetime. A code from recovery opens
  // a "recovery" session; any other code opens an "otp" one.
  const ExchangedCode exchanged =
      exchange_auth_code(lease.get(), auth_code, verifier, settings_.auth_code_lifetime);
  nlohmann::json session = open_session(lease.get(), exchanged.user_id,
                                        exchanged.method == "recovery" ? "recovery" : "otp", client);
  tx.commit();
  return session;
}

// Checks run in this order: an empty token, then signature and expiry, then sub, then session_id,
// then the session row. A token whose session was deleted stops working before its exp.
Caller AuthService::authenticate(std::string_view access_token) const {
  if (access_token.empty()) throw AuthError(ErrorCode::no_authorization);
  const JwtCheck check = jwt_.verify(access_token, clock_.unix_seconds());
  if (!check.ok()) throw AuthError(ErrorCode::bad_jwt, bad_jwt_message(check.failure));
  Caller caller;
  // Missing claims default to "", which fails the UUID checks below.
  caller.user_id = check.claims->value("sub", std::string());
  caller.session_id = check.claims->value("session_id", std::string());
  if (!is_uuid(caller.user_id)) throw AuthError(ErrorCode::bad_jwt, "invalid claim: missing sub claim");
  if (!is_uuid(caller.session_id)) throw AuthError(ErrorCode::session_not_found);
  auto lease = pool_.acquire();
  if (!session_exists(lease.get(), caller.session_id, caller.user_id))
    throw AuthError(ErrorCode::session_not_found);
  return caller;
}

}  // namespace korvani::cloud::auth
