// Sign-up and the repeated confirmation mail: both answer alike whether or not the address
// already has an account.
#include <sodium.h>

#include <cstdio>
#include <ctime>

#include "auth/auth_error.hpp"
#include "auth/auth_service.hpp"
#include "auth/flow_state.hpp"
#include "auth/mail_templates.hpp"
#include "auth/one_time_tokens.hpp"
#include "auth/user_store.hpp"
#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

namespace {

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
      common::log::info("repeated sign-up within the mail interval; no mail sent");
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

void AuthService::resend(const std::string& type, const std::string& email_text,
                         const std::string& redirect_to) {
  if (type != "signup") throw AuthError(ErrorCode::validation_failed, "Unsupported type: " + type);
  const std::string email = require_email(email_text);
  auto lease = pool_.acquire();
  db::Transaction tx(lease.get());
  const auto user = find_user_by_email(lease.get(), email, true);
  if (!user || user->confirmed()) return;
  if (!mail_interval_passed(user->seconds_since_confirmation_mail)) {
    common::log::info("confirmation resend requested within the mail interval; no mail sent");
    return;
  }
  const std::string token = issue_link_token(lease.get(), user->id, LinkPurpose::confirmation, email);
  send_mail(lease.get(), confirmation_mail(email, link(token, "signup", redirects_.resolve(redirect_to))));
  record_mail_sent(lease.get(), user->id, "confirmation");
  tx.commit();
}

}  // namespace korvani::cloud::auth
