#include "auth/user_store.hpp"

#include "db/pg.hpp"

namespace korvani::cloud::auth {
namespace {

std::string iso_time(const char* column) {
  return std::string("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

std::string seconds_since(const char* column) {
  return std::string("extract(epoch FROM now() - ") + column + ")::float8";
}

// The columns read_user() expects, in its order.
const std::string& user_columns() {
  static const std::string columns =
      "id::text, email, aud, role, encrypted_password, " + iso_time("email_confirmed_at") + ", " +
      iso_time("confirmation_sent_at") + ", " + iso_time("recovery_sent_at") + ", " +
      iso_time("email_change_sent_at") + ", " + iso_time("last_sign_in_at") + ", email_change, " +
      iso_time("created_at") + ", " + iso_time("updated_at") +
      ", raw_app_meta_data::text, raw_user_meta_data::text, " + seconds_since("confirmation_sent_at") + ", " +
      seconds_since("recovery_sent_at") + ", " + seconds_since("email_change_sent_at");
  return columns;
}

std::optional<double> number(const db::Result& result, int column) {
  const auto text = db::get(result, 0, column);
  if (!text) return std::nullopt;
  return std::stod(*text);
}

nlohmann::json json_object(const std::string& text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  return json.is_object() ? json : nlohmann::json::object();
}

UserRecord read_user(const db::Result& result) {
  UserRecord user;
  user.id = db::get_text(result, 0, 0);
  user.email = db::get_text(result, 0, 1);
  user.aud = db::get_text(result, 0, 2);
  user.role = db::get_text(result, 0, 3);
  user.encrypted_password = db::get(result, 0, 4);
  user.email_confirmed_at = db::get(result, 0, 5);
  user.confirmation_sent_at = db::get(result, 0, 6);
  user.recovery_sent_at = db::get(result, 0, 7);
  user.email_change_sent_at = db::get(result, 0, 8);
  user.last_sign_in_at = db::get(result, 0, 9);
  user.email_change = db::get(result, 0, 10);
  user.created_at = db::get_text(result, 0, 11);
  user.updated_at = db::get_text(result, 0, 12);
  user.app_metadata = json_object(db::get_text(result, 0, 13));
  user.user_metadata = json_object(db::get_text(result, 0, 14));
  user.seconds_since_confirmation_mail = number(result, 15);
  user.seconds_since_recovery_mail = number(result, 16);
  user.seconds_since_email_change_mail = number(result, 17);
  return user;
}

std::optional<UserRecord> find_user(PGconn* conn, const char* condition, const std::string& value,
                                    bool lock) {
  const std::string sql =
      "SELECT " + user_columns() + " FROM auth.users WHERE " + condition + (lock ? " FOR UPDATE" : "");
  const db::Result result = db::exec(conn, sql, {value});
  if (db::rows(result) == 0) return std::nullopt;
  return read_user(result);
}

void put_time(nlohmann::json& json, const char* name, const std::optional<std::string>& value) {
  if (value) json[name] = *value;
}

}  // namespace

std::optional<UserRecord> find_user_by_email(PGconn* conn, const std::string& email, bool lock) {
  return find_user(conn, "email = $1", email, lock);
}

std::optional<UserRecord> find_user_by_id(PGconn* conn, const std::string& id, bool lock) {
  return find_user(conn, "id = $1::uuid", id, lock);
}

UserRecord insert_user(PGconn* conn, const std::string& email, const std::string& password_hash,
                       const nlohmann::json& user_metadata) {
  const db::Result result =
      db::exec(conn,
               std::string("INSERT INTO auth.users (email, encrypted_password, "
                           "raw_user_meta_data) VALUES ($1, $2, $3::jsonb) RETURNING ") +
                   user_columns(),
               {email, password_hash, user_metadata.dump()});
  return read_user(result);
}

void set_password_hash(PGconn* conn, const std::string& user_id, const std::string& password_hash) {
  db::exec(conn, "UPDATE auth.users SET encrypted_password = $2, updated_at = now() WHERE id = $1::uuid",
           {user_id, password_hash});
}

void confirm_email(PGconn* conn, const std::string& user_id) {
  db::exec(
      conn,
      "UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
      "WHERE id = $1::uuid",
      {user_id});
}

void record_sign_in(PGconn* conn, const std::string& user_id) {
  db::exec(conn, "UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {user_id});
}

void set_user_metadata(PGconn* conn, const std::string& user_id, const nlohmann::json& metadata) {
  db::exec(conn,
           "UPDATE auth.users SET raw_user_meta_data = $2::jsonb, updated_at = now() WHERE id = $1::uuid",
           {user_id, metadata.dump()});
}

void record_mail_sent(PGconn* conn, const std::string& user_id, const std::string& kind) {
  std::string column;
  if (kind == "confirmation") column = "confirmation_sent_at";
  if (kind == "recovery") column = "recovery_sent_at";
  if (kind == "email_change") column = "email_change_sent_at";
  if (column.empty()) throw db::DbError("unknown mail kind " + kind);
  db::exec(conn, "UPDATE auth.users SET " + column + " = now() WHERE id = $1::uuid", {user_id});
}

void set_pending_email_change(PGconn* conn, const std::string& user_id, const std::string& new_email) {
  db::exec(conn, "UPDATE auth.users SET email_change = $2, updated_at = now() WHERE id = $1::uuid",
           {user_id, new_email});
}

void apply_email_change(PGconn* conn, const std::string& user_id) {
  db::exec(conn,
           "UPDATE auth.users SET email = email_change, email_change = NULL, email_change_sent_at = NULL, "
           "email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
           "WHERE id = $1::uuid AND email_change IS NOT NULL",
           {user_id});
}

nlohmann::json user_json(const UserRecord& user) {
  nlohmann::json identity_data = {{"email", user.email},
                                  {"email_verified", user.confirmed()},
                                  {"phone_verified", false},
                                  {"sub", user.id}};
  nlohmann::json identity = {{"identity_id", user.id},
                             {"id", user.id},
                             {"user_id", user.id},
                             {"identity_data", identity_data},
                             {"provider", "email"},
                             {"email", user.email},
                             {"created_at", user.created_at},
                             {"updated_at", user.updated_at}};
  put_time(identity, "last_sign_in_at", user.last_sign_in_at);

  nlohmann::json json = {{"id", user.id},
                         {"aud", user.aud},
                         {"role", user.role},
                         {"email", user.email},
                         {"phone", ""},
                         {"app_metadata", user.app_metadata},
                         {"user_metadata", user.user_metadata},
                         {"identities", nlohmann::json::array({identity})},
                         {"created_at", user.created_at},
                         {"updated_at", user.updated_at},
                         {"is_anonymous", false}};
  put_time(json, "email_confirmed_at", user.email_confirmed_at);
  put_time(json, "confirmed_at", user.email_confirmed_at);
  put_time(json, "confirmation_sent_at", user.confirmation_sent_at);
  put_time(json, "recovery_sent_at", user.recovery_sent_at);
  put_time(json, "email_change_sent_at", user.email_change_sent_at);
  put_time(json, "last_sign_in_at", user.last_sign_in_at);
  if (user.email_change) json["new_email"] = *user.email_change;
  return json;
}

}  // namespace korvani::cloud::auth
