// What the account operations share: the session answer with its access token, mail and its
// interval, and the checks of addresses and passwords. The operations themselves are in
// auth_sign_up.cpp, auth_tokens.cpp, auth_account.cpp and auth_links.cpp.
#include "auth/auth_service.hpp"

#include <cmath>

#include "auth/auth_error.hpp"
#include "auth/email_address.hpp"
#include "auth/session_store.hpp"
#include "auth/user_store.hpp"
#include "common/log.hpp"
#include "common/url.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

// sessions may be null. It is only used through forget_session and forget_user_sessions, which
// both check it first.
AuthService::AuthService(db::ConnectionPool& pool, const JwtCodec& jwt, const PasswordHasher& hasher,
                         SignInThrottle& throttle, const Mailer& mailer, RedirectPolicy redirects,
                         AuthSettings settings, const Clock& clock, SessionGate* sessions)
    : pool_(pool),
      jwt_(jwt),
      hasher_(hasher),
      throttle_(throttle),
      mailer_(mailer),
      redirects_(std::move(redirects)),
      settings_(std::move(settings)),
      clock_(clock),
      sessions_(sessions) {}

void AuthService::forget_session(const std::string& session_id) const {
  if (sessions_ != nullptr) sessions_->forget_session(session_id);
}

// Empty input gets its own message. Otherwise normalize_email decides, and its normalized form is
// what sign-up and resend look up and store.
std::string AuthService::require_email(const std::string& text) {
  if (text.empty()) throw AuthError(ErrorCode::validation_failed, "An email address is required");
  const auto email = normalize_email(text);
  if (!email) throw AuthError(ErrorCode::email_address_invalid);
  return *email;
}

void AuthService::forget_user_sessions(const std::string& user_id) const {
  if (sessions_ != nullptr) sessions_->forget_user(user_id);
}

// Only length is checked, counted in bytes of the string. With the default of 8, "1234567" fails
// with weak_password and reasons ["length"].
void AuthService::check_password_strength(const std::string& password) const {
  if (password.size() < settings_.min_password_length) {
    throw AuthError(
        ErrorCode::weak_password,
        "Password should be at least " + std::to_string(settings_.min_password_length) + " characters.")
        .with("weak_password", {{"reasons", {"length"}}});
  }
}

// No earlier mail (nullopt) counts as passed. With a 60 s interval, 59.5 gives false and 60 gives
// true.
bool AuthService::mail_interval_passed(std::optional<double> seconds_since_last) const {
  return !seconds_since_last || *seconds_since_last >= static_cast<double>(settings_.mail_interval.count());
}

void AuthService::check_mail_interval(std::optional<double> seconds_since_last) const {
  if (!seconds_since_last) return;
  const double interval = static_cast<double>(settings_.mail_interval.count());
  if (*seconds_since_last >= interval) return;
  const auto wait = static_cast<long long>(std::ceil(interval - *seconds_since_last));
  throw AuthError(ErrorCode::over_email_send_rate_limit,
                  "Email rate limit exceeded: for security purposes, you can only request this after " +
                      std::to_string(wait) + " seconds.")
      .retry_after(std::chrono::seconds(wait));
}

// Mail goes out inside the transaction that creates the link's token: when it cannot be
// delivered, nothing of the request remains and the user can simply try again.
void AuthService::send_mail(PGconn* conn, const MailMessage& message) const {
  // Database errors from the mailer keep their own type. Any other failure is logged with the
  // subject and reaches the client only as email_send_failed.
  try {
    mailer_.send(conn, message);
  } catch (const db::DbError&) {
    throw;
  } catch (const std::exception& e) {
    common::log::error(std::string("sending \"") + message.subject + "\" failed: " + e.what());
    throw AuthError(ErrorCode::email_send_failed);
  }
}

// The token, type and redirect_to parameters are the ones the GET branch of /verify reads back.
std::string AuthService::link(const std::string& token, const std::string& type,
                              const std::string& redirect) const {
  return settings_.public_url + "/auth/v1/verify?" +
         common::build_query({{"token", token}, {"type", type}, {"redirect_to", redirect}});
}

// The user is read again, so the claims carry the current metadata; a missing user gives
// user_not_found. For example, at now 1000 with a 3600 s lifetime, exp is 4600 and expires_in is
// 3600. The refresh token given in is returned as it is.
nlohmann::json AuthService::session_json(PGconn* conn, const std::string& user_id,
                                         const std::string& session_id, const std::string& refresh_token,
                                         const std::string& auth_method) {
  const auto user = find_user_by_id(conn, user_id);
  if (!user) throw AuthError(ErrorCode::user_not_found);
  const std::int64_t now = clock_.unix_seconds();
  const std::int64_t expires_at = now + settings_.access_token_lifetime.count();
  const nlohmann::json claims = {
      {"iss", settings_.public_url + "/auth/v1"},
      {"sub", user->id},
      {"aud", user->aud},
      {"exp", expires_at},
      {"iat", now},
      {"email", user->email},
      {"phone", ""},
      {"app_metadata", user->app_metadata},
      {"user_metadata", user->user_metadata},
      {"role", user->role},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", auth_method}, {"timestamp", now}}})},
      {"session_id", session_id},
      {"is_anonymous", false},
  };
  return {{"access_token", jwt_.sign(claims)},
          {"token_type", "bearer"},
          {"expires_in", settings_.access_token_lifetime.count()},
          {"expires_at", expires_at},
          {"refresh_token", refresh_token},
          {"user", user_json(*user)}};
}

// Creates the session and records the sign-in on the caller's connection, so both commit or vanish
// together with the caller's transaction.
nlohmann::json AuthService::open_session(PGconn* conn, const std::string& user_id,
                                         const std::string& auth_method, const ClientInfo& client) {
  const NewSession session = create_session(conn, user_id, auth_method, client.user_agent, client.address);
  record_sign_in(conn, user_id);
  return session_json(conn, user_id, session.session_id, session.refresh_token, auth_method);
}

}  // namespace korvani::cloud::auth
