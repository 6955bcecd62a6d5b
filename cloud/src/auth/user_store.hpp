#pragma once

#include <libpq-fe.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// SQL over auth.users. Every function runs on the caller's connection (and transaction).
namespace korvani::cloud::auth {

struct UserRecord {
  std::string id;
  std::string email;
  std::string aud;
  std::string role;
  std::optional<std::string> encrypted_password;
  // ISO-8601 UTC times ("2024-05-01T10:00:00.123456Z"), absent when unset.
  std::optional<std::string> email_confirmed_at;
  std::optional<std::string> confirmation_sent_at;
  std::optional<std::string> recovery_sent_at;
  std::optional<std::string> email_change_sent_at;
  std::optional<std::string> last_sign_in_at;
  std::optional<std::string> email_change;
  std::string created_at;
  std::string updated_at;
  nlohmann::json app_metadata = nlohmann::json::object();
  nlohmann::json user_metadata = nlohmann::json::object();
  // Seconds since the last mail of each kind, for the per-user mail interval.
  std::optional<double> seconds_since_confirmation_mail;
  std::optional<double> seconds_since_recovery_mail;
  std::optional<double> seconds_since_email_change_mail;

  bool confirmed() const { return email_confirmed_at.has_value(); }
};

std::optional<UserRecord> find_user_by_email(PGconn* conn, const std::string& email, bool lock = false);
std::optional<UserRecord> find_user_by_id(PGconn* conn, const std::string& id, bool lock = false);

// Inserts an unconfirmed user; throws db::DbError with SQLSTATE 23505 when the address is taken.
UserRecord insert_user(PGconn* conn, const std::string& email, const std::string& password_hash,
                       const nlohmann::json& user_metadata);

void set_password_hash(PGconn* conn, const std::string& user_id, const std::string& password_hash);
void confirm_email(PGconn* conn, const std::string& user_id);
void record_sign_in(PGconn* conn, const std::string& user_id);
void set_user_metadata(PGconn* conn, const std::string& user_id, const nlohmann::json& metadata);
// Which mail was just sent: "confirmation", "recovery" or "email_change".
void record_mail_sent(PGconn* conn, const std::string& user_id, const std::string& kind);
void set_pending_email_change(PGconn* conn, const std::string& user_id, const std::string& new_email);
// Moves the pending address into email; throws db::DbError 23505 when it was taken meanwhile.
void apply_email_change(PGconn* conn, const std::string& user_id);

// The user as GoTrue returns it (GET /user, sign-up, inside sessions).
nlohmann::json user_json(const UserRecord& user);

}  // namespace korvani::cloud::auth
