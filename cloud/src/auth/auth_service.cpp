#include "auth/auth_service.hpp"

#include <sodium.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>

#include "auth/auth_error.hpp"
#include "auth/email_address.hpp"
#include "auth/flow_state.hpp"
#include "auth/mail_templates.hpp"
#include "auth/one_time_tokens.hpp"
#include "auth/secret_token.hpp"
#include "auth/session_store.hpp"
#include "auth/user_store.hpp"
#include "db/pg.hpp"
#include "server/log.hpp"
#include "server/url.hpp"

namespace korvani::cloud::auth {
namespace {

bool is_uuid(const std::string& text) {
  static const std::regex kUuid(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(text, kUuid);
}

std::string require_email(const std::string& text) {
  if (text.empty()) throw AuthError(ErrorCode::validation_failed, "An email address is required");
  const auto email = normalize_email(text);
  if (!email) throw AuthError(ErrorCode::email_address_invalid);
  return *email;
}

std::optional<LinkPurpose> purpose_of(const std::string& type) {
  if (type == "signup" || type == "email") return LinkPurpose::confirmation;
  if (type == "recovery") return LinkPurpose::recovery;
  if (type == "email_change") return LinkPurpose::email_change;
  return std::nullopt;
}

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

std::string random_uuid() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  const std::string h(hex);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20, 12);
}

std::string iso_time(std::chrono::system_clock::time_point when) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1000000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(micros));
  return text;
}

// What sign-up answers for an address that already has an account, confirmed or not: the
// shape of a new unconfirmed user with a made-up id and nothing of the real one. Like GoTrue,
// it has no identities, which is how a client can tell that it should suggest signing in.
nlohmann::json unknown_user_json(const std::string& email, std::chrono::system_clock::time_point now) {
  UserRecord user;
  user.id = random_uuid();
  user.email = email;
  user.aud = "authenticated";
  user.role = "authenticated";
  user.created_at = iso_time(now);
  user.updated_at = user.created_at;
  user.confirmation_sent_at = user.created_at;
  user.app_metadata = {{"provider", "email"}, {"providers", {"email"}}};
  nlohmann::json json = user_json(user);
  json["identities"] = nlohmann::json::array();
  return json;
}

}  // namespace

// A link token that has been used up, with the account it belongs to.
struct AuthService::Verified {
  std::string user_id;
  std::string type;
};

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

void AuthService::forget_user_sessions(const std::string& user_id) const {
  if (sessions_ != nullptr) sessions_->forget_user(user_id);
}

void AuthService::check_password_strength(const std::string& password) const {
  if (password.size() < settings_.min_password_length) {
    throw AuthError(
        ErrorCode::weak_password,
        "Password should be at least " + std::to_string(settings_.min_password_length) + " characters.")
        .with("weak_password", {{"reasons", {"length"}}});
  }
}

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
  try {
    mailer_.send(conn, message);
  } catch (const db::DbError&) {
    throw;
  } catch (const std::exception& e) {
    log::error(std::string("sending \"") + message.subject + "\" failed: " + e.what());
    throw AuthError(ErrorCode::email_send_failed);
  }
}

std::string AuthService::link(const std::string& token, const std::string& type,
                              const std::string& redirect) const {
  return settings_.public_url + "/auth/v1/verify?" +
         server::build_query({{"token", token}, {"type", type}, {"redirect_to", redirect}});
}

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

nlohmann::json AuthService::open_session(PGconn* conn, const std::string& user_id,
                                         const std::string& auth_method, const ClientInfo& client) {
  const NewSession session = create_session(conn, user_id, auth_method, client.user_agent, client.address);
  record_sign_in(conn, user_id);
  return session_json(conn, user_id, session.session_id, session.refresh_token, auth_method);
}

nlohmann::json AuthService::sign_up(const std::string& email_text, const std::string& password,
                                    const nlohmann::json& metadata, const std::string& redirect_to,
                                    const CodeChallenge& challenge) {
  const std::string email = require_email(email_text);
  if (password.empty()) throw AuthError(ErrorCode::validation_failed, "Signup requires a valid password");
  check_password_strength(password);
  const std::string redirect = redirects_.resolve(redirect_to);
  const std::string password_hash = hasher_.hash(password);

  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  if (const auto existing = find_user_by_email(lease.get(), email, true)) {
    // The answer must not tell whether the address has an account, let alone whose: the owner
    // of the mailbox hears about it instead. An unconfirmed account gets a fresh link; its
    // password stays, since only the owner of the mailbox may choose it.
    if (mail_interval_passed(existing->seconds_since_confirmation_mail)) {
      const MailMessage mail =
          existing->confirmed()
              ? already_registered_mail(email, redirect)
              : confirmation_mail(
                    email, link(issue_link_token(lease.get(), existing->id, LinkPurpose::confirmation, email),
                                "signup", redirect));
      if (!existing->confirmed() && challenge.present()) {
        save_code_challenge(lease.get(), existing->id, "signup", challenge.challenge, challenge.method);
      }
      send_mail(lease.get(), mail);
      record_mail_sent(lease.get(), existing->id, "confirmation");
    } else {
      log::info("repeated sign-up within the mail interval; no mail sent");
    }
    tx.commit();
    return unknown_user_json(email, clock_.now());
  }
  std::optional<UserRecord> user;
  try {
    user = insert_user(lease.get(), email, password_hash,
                       metadata.is_object() ? metadata : nlohmann::json::object());
  } catch (const db::DbError& e) {
    // Signed up by a request running at the same moment: answer as for any existing address.
    if (e.sqlstate() == "23505") return unknown_user_json(email, clock_.now());
    throw;
  }
  if (challenge.present())
    save_code_challenge(lease.get(), user->id, "signup", challenge.challenge, challenge.method);
  const std::string token = issue_link_token(lease.get(), user->id, LinkPurpose::confirmation, email);
  send_mail(lease.get(), confirmation_mail(email, link(token, "signup", redirect)));
  record_mail_sent(lease.get(), user->id, "confirmation");
  const auto stored = find_user_by_id(lease.get(), user->id);
  tx.commit();
  return user_json(*stored);
}

nlohmann::json AuthService::sign_in(const std::string& email_text, const std::string& password,
                                    const ClientInfo& client) {
  if (email_text.empty()) throw AuthError(ErrorCode::validation_failed, "missing email or phone");
  const std::string email = normalize_email(email_text).value_or(email_text);
  if (const auto wait = throttle_.retry_after(email, client.address); wait.count() > 0) {
    throw AuthError(ErrorCode::over_request_rate_limit,
                    "Too many failed sign-in attempts. Request rate limit reached; try again in " +
                        std::to_string(wait.count()) + " seconds.")
        .retry_after(wait);
  }

  std::optional<UserRecord> user;
  {
    auto lease = pool_.acquire();
    user = find_user_by_email(lease.get(), email);
  }
  // The hash is checked without holding a database connection: it takes a while on purpose.
  const bool password_ok =
      user && user->encrypted_password && hasher_.verify(*user->encrypted_password, password);
  if (!user || !user->encrypted_password) hasher_.verify_dummy(password);
  if (!password_ok) {
    throttle_.record_failure(email, client.address);
    throw AuthError(ErrorCode::invalid_credentials);
  }
  if (!user->confirmed()) throw AuthError(ErrorCode::email_not_confirmed);
  throttle_.record_success(email);

  std::optional<std::string> rehashed;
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
  const PresentedRefreshToken presented = lock_refresh_token(lease.get(), refresh_token);
  switch (presented.state) {
    case PresentedRefreshToken::State::unknown:
      throw AuthError(ErrorCode::refresh_token_not_found);
    case PresentedRefreshToken::State::revoked: {
      // Used a moment ago and its successor not yet used: a retry whose answer was lost on a
      // bad line. It gets that same successor, so the client ends up where it would have been.
      const bool recent =
          presented.seconds_since_revoked < static_cast<double>(settings_.refresh_reuse_interval.count());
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
      tx.commit();
      forget_session(presented.session_id);
      log::warn("refresh token reused; session " + presented.session_id + " ended");
      throw AuthError(ErrorCode::refresh_token_already_used);
    }
    case PresentedRefreshToken::State::active:
      break;
  }
  const std::string next = successor_token(settings_.refresh_successor_key, refresh_token);
  rotate_refresh_token(lease.get(), presented, next);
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
  const ExchangedCode exchanged =
      exchange_auth_code(lease.get(), auth_code, verifier, settings_.auth_code_lifetime);
  nlohmann::json session = open_session(lease.get(), exchanged.user_id,
                                        exchanged.method == "recovery" ? "recovery" : "otp", client);
  tx.commit();
  return session;
}

Caller AuthService::authenticate(std::string_view access_token) const {
  if (access_token.empty()) throw AuthError(ErrorCode::no_authorization);
  const JwtCheck check = jwt_.verify(access_token, clock_.unix_seconds());
  if (!check.ok()) throw AuthError(ErrorCode::bad_jwt, bad_jwt_message(check.failure));
  Caller caller;
  caller.user_id = check.claims->value("sub", std::string());
  caller.session_id = check.claims->value("session_id", std::string());
  if (!is_uuid(caller.user_id)) throw AuthError(ErrorCode::bad_jwt, "invalid claim: missing sub claim");
  if (!is_uuid(caller.session_id)) throw AuthError(ErrorCode::session_not_found);
  auto lease = pool_.acquire();
  if (!session_exists(lease.get(), caller.session_id, caller.user_id))
    throw AuthError(ErrorCode::session_not_found);
  return caller;
}

nlohmann::json AuthService::get_user(const Caller& caller) const {
  auto lease = pool_.acquire();
  const auto user = find_user_by_id(lease.get(), caller.user_id);
  if (!user) throw AuthError(ErrorCode::user_not_found);
  return user_json(*user);
}

nlohmann::json AuthService::update_user(const Caller& caller, const UserChanges& changes,
                                        const std::string& redirect_to, const CodeChallenge& challenge) {
  std::optional<std::string> new_hash;
  if (changes.password) {
    check_password_strength(*changes.password);
    std::optional<UserRecord> current;
    {
      auto lease = pool_.acquire();
      current = find_user_by_id(lease.get(), caller.user_id);
    }
    if (!current) throw AuthError(ErrorCode::user_not_found);
    if (current->encrypted_password && hasher_.verify(*current->encrypted_password, *changes.password)) {
      throw AuthError(ErrorCode::same_password);
    }
    new_hash = hasher_.hash(*changes.password);
  }
  std::optional<std::string> new_email;
  if (changes.email) new_email = require_email(*changes.email);
  if (changes.data && !changes.data->is_object() && !changes.data->is_null()) {
    throw AuthError(ErrorCode::validation_failed, "data must be an object");
  }

  auto lease = pool_.acquire();
  PGconn* conn = lease.get();
  db::Transaction tx(conn);
  auto user = find_user_by_id(conn, caller.user_id, true);
  if (!user) throw AuthError(ErrorCode::user_not_found);

  if (new_hash) {
    set_password_hash(conn, user->id, *new_hash);
    // Whoever else was signed in with the old password is signed out.
    delete_other_sessions(conn, user->id, caller.session_id);
  }
  if (changes.data && changes.data->is_object()) {
    nlohmann::json metadata = user->user_metadata;
    for (const auto& [key, value] : changes.data->items()) {
      if (value.is_null()) {
        metadata.erase(key);
      } else {
        metadata[key] = value;
      }
    }
    set_user_metadata(conn, user->id, metadata);
  }
  if (new_email && *new_email != user->email) {
    if (find_user_by_email(conn, *new_email)) throw AuthError(ErrorCode::email_exists);
    check_mail_interval(user->seconds_since_email_change_mail);
    set_pending_email_change(conn, user->id, *new_email);
    if (challenge.present()) {
      save_code_challenge(conn, user->id, "email_change", challenge.challenge, challenge.method);
    }
    const std::string token = issue_link_token(conn, user->id, LinkPurpose::email_change, *new_email);
    send_mail(conn,
              email_change_mail(*new_email, link(token, "email_change", redirects_.resolve(redirect_to))));
    record_mail_sent(conn, user->id, "email_change");
  }
  const auto stored = find_user_by_id(conn, user->id);
  tx.commit();
  if (new_hash) forget_user_sessions(user->id);
  return user_json(*stored);
}

void AuthService::logout(const Caller& caller, LogoutScope scope) {
  auto lease = pool_.acquire();
  switch (scope) {
    case LogoutScope::global:
      delete_user_sessions(lease.get(), caller.user_id);
      break;
    case LogoutScope::local:
      delete_session(lease.get(), caller.session_id);
      break;
    case LogoutScope::others:
      delete_other_sessions(lease.get(), caller.user_id, caller.session_id);
      break;
  }
  forget_user_sessions(caller.user_id);
}

void AuthService::recover(const std::string& email_text, const std::string& redirect_to,
                          const CodeChallenge& challenge) {
  const std::string email = require_email(email_text);
  const std::string redirect = redirects_.resolve(redirect_to);
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  const auto user = find_user_by_email(lease.get(), email, true);
  // An unknown address gets the same answer as a known one, so the endpoint does not tell
  // which addresses have accounts.
  if (!user) return;
  // Held back silently: an error here would tell that the address has an account.
  if (!mail_interval_passed(user->seconds_since_recovery_mail)) {
    log::info("recovery requested again within the mail interval; no mail sent");
    return;
  }
  if (challenge.present())
    save_code_challenge(lease.get(), user->id, "recovery", challenge.challenge, challenge.method);
  const std::string token = issue_link_token(lease.get(), user->id, LinkPurpose::recovery, email);
  send_mail(lease.get(), recovery_mail(email, link(token, "recovery", redirect)));
  record_mail_sent(lease.get(), user->id, "recovery");
  tx.commit();
}

void AuthService::resend(const std::string& type, const std::string& email_text,
                         const std::string& redirect_to) {
  if (type != "signup") throw AuthError(ErrorCode::validation_failed, "Unsupported type: " + type);
  const std::string email = require_email(email_text);
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  const auto user = find_user_by_email(lease.get(), email, true);
  if (!user || user->confirmed()) return;
  if (!mail_interval_passed(user->seconds_since_confirmation_mail)) {
    log::info("confirmation resend requested within the mail interval; no mail sent");
    return;
  }
  const std::string token = issue_link_token(lease.get(), user->id, LinkPurpose::confirmation, email);
  send_mail(lease.get(), confirmation_mail(email, link(token, "signup", redirects_.resolve(redirect_to))));
  record_mail_sent(lease.get(), user->id, "confirmation");
  tx.commit();
}

AuthService::Verified AuthService::redeem(PGconn* conn, const std::string& token, const std::string& type) {
  const auto purpose = purpose_of(type);
  if (!purpose || token.empty()) throw AuthError(ErrorCode::otp_expired);
  const std::chrono::seconds lifetime = *purpose == LinkPurpose::recovery ? settings_.recovery_lifetime
                                        : *purpose == LinkPurpose::email_change
                                            ? settings_.email_change_lifetime
                                            : settings_.confirmation_lifetime;
  const auto redeemed = redeem_link_token(conn, token, *purpose, lifetime);
  if (!redeemed) throw AuthError(ErrorCode::otp_expired);
  const auto user = find_user_by_id(conn, redeemed->user_id, true);
  if (!user) throw AuthError(ErrorCode::otp_expired);
  if (*purpose == LinkPurpose::email_change) {
    if (user->email_change != redeemed->sent_to) throw AuthError(ErrorCode::otp_expired);
    try {
      apply_email_change(conn, user->id);
    } catch (const db::DbError& e) {
      if (e.sqlstate() == "23505") throw AuthError(ErrorCode::email_exists);
      throw;
    }
  } else {
    // Following either link proves the mailbox is the user's.
    confirm_email(conn, user->id);
  }
  return Verified{user->id, type == "email" ? "signup" : type};
}

std::string AuthService::follow_link(const std::string& token, const std::string& type,
                                     const std::string& redirect_to, const ClientInfo& client) {
  const std::string redirect = redirects_.resolve(redirect_to);
  try {
    auto lease = pool_.acquire();
    db::Transaction tx(lease.get());
    const Verified verified = redeem(lease.get(), token, type);
    const std::string flow = verified.type == "signup" ? "signup" : verified.type;
    if (const auto code =
            issue_auth_code(lease.get(), verified.user_id, flow, settings_.confirmation_lifetime)) {
      tx.commit();
      return with_query_param(redirect, "code", *code);
    }
    const nlohmann::json session =
        open_session(lease.get(), verified.user_id, verified.type == "recovery" ? "recovery" : "otp", client);
    tx.commit();
    return with_fragment(redirect, {{"access_token", session["access_token"].get<std::string>()},
                                    {"expires_at", std::to_string(session["expires_at"].get<std::int64_t>())},
                                    {"expires_in", std::to_string(session["expires_in"].get<std::int64_t>())},
                                    {"refresh_token", session["refresh_token"].get<std::string>()},
                                    {"token_type", "bearer"},
                                    {"type", verified.type}});
  } catch (const AuthError& e) {
    const bool link_problem = e.code() == ErrorCode::otp_expired;
    return with_fragment(redirect,
                         {{"error", link_problem ? "access_denied" : "server_error"},
                          {"error_code", describe(e.code()).error_code},
                          {"error_description",
                           link_problem ? "Email link is invalid or has expired" : std::string(e.what())}});
  }
}

nlohmann::json AuthService::verify_token(const std::string& token, const std::string& type,
                                         const ClientInfo& client) {
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  const Verified verified = redeem(lease.get(), token, type);
  nlohmann::json session =
      open_session(lease.get(), verified.user_id, verified.type == "recovery" ? "recovery" : "otp", client);
  tx.commit();
  return session;
}

}  // namespace korvani::cloud::auth
