// The signed-in user's own account: reading it, changing password, address or metadata, and
// signing out.
#include "auth/auth_error.hpp"
#include "auth/auth_service.hpp"
#include "auth/flow_state.hpp"
#include "auth/mail_templates.hpp"
#include "auth/one_time_tokens.hpp"
#include "auth/session_store.hpp"
#include "auth/user_store.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

// Loads the caller's row by caller.user_id; if that row no longer exists the caller gets
// user_not_found, a 403.
nlohmann::json AuthService::get_user(const Caller& caller) const {
  auto lease = pool_.acquire();
  const auto user = find_user_by_id(lease.get(), caller.user_id);
  if (!user) throw AuthError(ErrorCode::user_not_found);
  return user_json(*user);
}

// Validation and the password hash run before the transaction opens, so a weak, reused or
// malformed value fails without touching the database; all writes then share one transaction, and
// the stored row is read back before commit.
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
    // Accounts with no stored password skip the reuse check.
    if (current->encrypted_password && hasher_.verify(*current->encrypted_password, *changes.password)) {
      throw AuthError(ErrorCode::same_password);
    }
    new_hash = hasher_.hash(*changes.password);
  }
  std::optional<std::string> new_email;
  if (changes.email) new_email = require_email(*changes.email);
  // A null data passes this check but changes nothing below, since only an object is merged.
  if (changes.data && !changes.data->is_object() && !changes.data->is_null()) {
    throw AuthError(ErrorCode::validation_failed, "data must be an object");
  }

  auto lease = pool_.acquire();
  PGconn* conn = lease.get();
  db::Transaction tx(conn);
  // Read again inside the transaction so the changes apply to the row as it is now.
  auto user = find_user_by_id(conn, caller.user_id, true);
  if (!user) throw AuthError(ErrorCode::user_not_found);

  if (new_hash) {
    set_password_hash(conn, user->id, *new_hash);
    // Whoever else was signed in with the old password is signed out.
    delete_other_sessions(conn, user->id, caller.session_id);
  }
  if (changes.data && changes.data->is_object()) {
    nlohmann::json metadata = user->user_metadata;
    // Shallow merge: a null value deletes the key and anything else replaces it, so {"a":1,"b":2}
    // with {"b":null,"c":3} becomes {"a":1,"c":3}.
    for (const auto& [key, value] : changes.data->items()) {
      if (value.is_null()) {
        metadata.erase(key);
      } else {
        metadata[key] = value;
      }
    }
    set_user_metadata(conn, user->id, metadata);
  }
  // The address is not switched here: it is stored as pending and the mailed token is tied to the
  // new address, so the switch happens only when that link is redeemed. Asking for the current
  // address does nothing.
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
  // Runs after commit, and only when the password changed.
  if (new_hash) forget_user_sessions(user->id);
  return user_json(*stored);
}

// Deletes the global, local or other sessions in the database, then forget_user_sessions runs for
// the user whatever the scope.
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

}  // namespace korvani::cloud::auth
