// Mailed links: the recovery mail, and redeeming a confirmation, recovery or e-mail change link
// by following it in a browser or by posting its token.
#include "auth/auth_error.hpp"
#include "auth/auth_service.hpp"
#include "auth/flow_state.hpp"
#include "auth/mail_templates.hpp"
#include "auth/one_time_tokens.hpp"
#include "auth/redirect_policy.hpp"
#include "auth/user_store.hpp"
#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

namespace {

// Both "signup" and "email" name a confirmation link; any other type string yields nothing, which
// redeem reports as otp_expired.
std::optional<LinkPurpose> purpose_of(const std::string& type) {
  if (type == "signup" || type == "email") return LinkPurpose::confirmation;
  if (type == "recovery") return LinkPurpose::recovery;
  if (type == "email_change") return LinkPurpose::email_change;
  return std::nullopt;
}

}  // namespace

// A link token that has been used up, with the account it belongs to.
struct AuthService::Verified {
  std::string user_id;
  // Already normalised: "email" is stored as "signup".
  std::string type;
};

// All writes share one transaction committed only at the end, so an early return or a throwing
// mail send leaves no saved challenge, token or mail record committed.
void AuthService::recover(const std::string& email_text, const std::string& redirect_to,
                          const CodeChallenge& challenge) {
  const std::string email = require_email(email_text);
  // Resolved before the lookup, so whatever resolve does with redirect_to happens alike for known
  // and unknown addresses.
  const std::string redirect = redirects_.resolve(redirect_to);
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  const auto user = find_user_by_email(lease.get(), email, true);
  // An unknown address gets the same answer as a known one, so the endpoint does not tell
  // which addresses have accounts.
  if (!user) return;
  // Held back silently: an error here would tell that the address has an account.
  if (!mail_interval_passed(user->seconds_since_recovery_mail)) {
    common::log::info("recovery requested again within the mail interval; no mail sent");
    return;
  }
  // The challenge is saved under the "recovery" flow only when the client sent one.
  if (challenge.present())
    save_code_challenge(lease.get(), user->id, "recovery", challenge.challenge, challenge.method);
  const std::string token = issue_link_token(lease.get(), user->id, LinkPurpose::recovery, email);
  send_mail(lease.get(), recovery_mail(email, link(token, "recovery", redirect)));
  record_mail_sent(lease.get(), user->id, "recovery");
  tx.commit();
}

// Consumes a link token and applies its effect: a confirmation or recovery link confirms the
// e-mail, and an e-mail change link swaps in the pending address. Every failure to match a live
// token or its user is reported as otp_expired, so the caller cannot tell which check failed.
AuthService::Verified AuthService::redeem(PGconn* conn, const std::string& token, const std::string& type) {
  const auto purpose = purpose_of(type);
  if (!purpose || token.empty()) throw AuthError(ErrorCode::otp_expired);
  // The lifetime follows the purpose: "recovery" uses recovery_lifetime, "email_change" uses
  // email_change_lifetime, and "signup" or "email" use confirmation_lifetime.
  const std::chrono::seconds lifetime = *purpose == LinkPurpose::recovery ? settings_.recovery_lifetime
                                        : *purpose == LinkPurpose::email_change
                                            ? settings_.email_change_lifetime
                                            : settings_.confirmation_lifetime;
  const auto redeemed = redeem_link_token(conn, token, *purpose, lifetime);
  if (!redeemed) throw AuthError(ErrorCode::otp_expired);
  const auto user = find_user_by_id(conn, redeemed->user_id, true);
  if (!user) throw AuthError(ErrorCode::otp_expired);
  if (*purpose == LinkPurpose::email_change) {
    // The token must have been sent to the address that is still pending; once a newer change
    // request replaces it, the older link fails.
    if (user->email_change != redeemed->sent_to) throw AuthError(ErrorCode::otp_expired);
    try {
      apply_email_change(conn, user->id);
    } catch (const db::DbError& e) {
      // 23505 is PostgreSQL's unique_violation, meaning another account holds the address by now;
      // other database errors propagate unchanged.
      if (e.sqlstate() == "23505") throw AuthError(ErrorCode::email_exists);
      throw;
    }
  } else {
    // Following either link proves the mailbox is the user's.
    confirm_email(conn, user->id);
  }
  return Verified{user->id, type == "email" ? "signup" : type};
}

// Answers a link click with a redirect URL instead of an AuthError: success puts either an auth
// code in the query or session tokens in the fragment, and failure puts error fields in the
// fragment. redirect_to is resolved outside the try, so a failure there escapes.
std::string AuthService::follow_link(const std::string& token, const std::string& type,
                                     const std::string& redirect_to, const ClientInfo& client) {
  const std::string redirect = redirects_.resolve(redirect_to);
  try {
    auto lease = pool_.acquire();
    db::Transaction tx(lease.get());
    const Verified verified = redeem(lease.get(), token, type);
    const std::string flow = verified.type == "signup" ? "signup" : verified.type;
    // When issue_auth_code returns a code, the browser gets only ?code=... and no session is
    // opened.
    if (const auto code =
            issue_auth_code(lease.get(), verified.user_id, flow, settings_.confirmation_lifetime)) {
      tx.commit();
      return with_query_param(redirect, "code", *code);
    }
    // A recovery link opens a "recovery" session and the other links an "otp" one.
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
    // Only a bad or expired link is shown as access_denied with fixed wording; any other AuthError
    // becomes server_error carrying its own message, such as email_exists from an address change.
    const bool link_problem = e.code() == ErrorCode::otp_expired;
    return with_fragment(redirect,
                         {{"error", link_problem ? "access_denied" : "server_error"},
                          {"error_code", describe(e.code()).error_code},
                          {"error_description",
                           link_problem ? "Email link is invalid or has expired" : std::string(e.what())}});
  }
}

// Same redemption as follow_link but for a posted token: it returns the session JSON itself and
// lets AuthError propagate to the caller.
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
