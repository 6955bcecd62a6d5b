// A business owner's self-registration: the form's details before the account exists, their link
// to the new account, the store created once the address is confirmed, and the notice after a
// password change.
#include <regex>

#include "auth/email_address.hpp"
#include "auth/user_store.hpp"
#include "common/log.hpp"
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"

namespace korvani::cloud::routes {
namespace {

constexpr std::size_t kMaxFieldLength = 200;

// Any value that auth::normalize_email rejects becomes a 400 before the database is touched. An
// absent field reaches it as an empty string.
std::string require_email(const nlohmann::json& body) {
  const auto email = auth::normalize_email(text_or_empty(body, "email"));
  if (!email) throw RouteError(400, "Enter a valid email address.");
  return *email;
}

// An absent field reads as empty, so the caller checks the required fields for emptiness. The
// limit counts bytes after trimming, so 200 multi-byte characters can exceed it.
std::string limited_field(const nlohmann::json& body, const char* name) {
  std::string value = trimmed(text_or_empty(body, name));
  if (value.size() > kMaxFieldLength) throw RouteError(400, std::string(name) + " is too long.");
  return value;
}

// Absent and JSON null both read as false. A string such as "true", or a number, is refused with
// 400 and not coerced.
bool flag_field(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return false;
  if (!found->is_boolean()) throw RouteError(400, std::string(name) + " must be true or false.");
  return found->get<bool>();
}

// The form offers 1 to 99; anything below 1 or not a number counts as 1.
int staff_count_field(const nlohmann::json& body) {
  const auto found = body.find("estimatedStaffCount");
  double value = 1;
  if (found != body.end() && found->is_number()) value = found->get<double>();
  // A numeric string is accepted too. stod parses a leading number, so "7 people" gives 7, while
  // text with no leading number throws and counts as 1.
  if (found != body.end() && found->is_string()) {
    try {
      value = std::stod(found->get<std::string>());
    } catch (const std::exception&) {
      value = 1;
    }
  }
  // The negated comparison also catches NaN, which stod accepts from "nan", because every
  // comparison with NaN is false. Values are truncated: 12.9 becomes 12, and 150 or infinity
  // becomes 99.
  if (!(value >= 1)) return 1;
  return value > 99 ? 99 : static_cast<int>(value);
}

// This runs before the id reaches the ::uuid cast in link_pending_user, so a malformed id is
// answered with 400 and not with a database error. Upper- and lower-case hex both pass;
// surrounding whitespace does not.
bool is_uuid(const std::string& text) {
  static const std::regex kUuid(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(text, kUuid);
}

// These routes run before the account exists, so a token is optional; one that is sent must be valid.
void check_optional_token(const HostedDeps& deps, const server::Request& request) {
  if (has_user_token(deps, request)) require_signed_in(deps, request);
}

auth::MailMessage password_changed_mail(const std::string& to) {
  auth::MailMessage mail;
  mail.to = to;
  mail.subject = "Your Korvani Trade password was changed";
  mail.text =
      "The password of your Korvani Trade account (" + to +
      ") was just changed.\n\nIf you did not change it, reset your password now from the sign-in page and "
      "tell your store administrator.\n";
  mail.html =
      "<p>The password of your Korvani Trade account was just changed.</p>"
      "<p>If you did not change it, reset your password now from the sign-in page and tell your "
      "store administrator.</p>";
  return mail;
}

}  // namespace

// Validation finishes before a connection is leased. Only the owner, business name and phone are
// required; business type and location may be empty.
server::Response register_pending(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  check_optional_token(deps, request);
  const auto body = read_body(request);
  const std::string email = require_email(body);
  const std::string owner_name = limited_field(body, "ownerName");
  const std::string business_name = limited_field(body, "businessName");
  const std::string phone = limited_field(body, "phone");
  if (owner_name.empty() || business_name.empty() || phone.empty()) {
    throw RouteError(400, "Please fill in all required fields.");
  }
  const std::string business_type = limited_field(body, "businessType");
  const std::string location = limited_field(body, "location");
  const bool multi_branch = flag_field(body, "multiBranch");
  const int staff_count = staff_count_field(body);

  auto lease = deps.pool.acquire();
  db::Transaction tx(lease.get());
  // The lookup runs inside the transaction, so this check and the upsert below see the same state.
  // An unconfirmed account for the address does not stop the details being kept.
  const auto account = auth::find_user_by_email(lease.get(), email);
  if (account && account->confirmed()) {
    // Answered like any other address, so the route does not tell which ones have accounts; the
    // details are not kept, since a registered account never completes a new sign-up with them.
    // The owner of the address hears of the attempt by mail from the sign-up that follows.
    common::log::info("registration details for an address that already has an account were not kept");
    return ok_response();
  }
  // The upsert is keyed on email, so a second submission before completion replaces every detail.
  // Once completed_at is set, the WHERE blocks the update: the statement changes nothing, still
  // succeeds, and the route answers ok.
  db::exec(lease.get(),
           "INSERT INTO korvani_hosted.pending_registrations AS p (email, phone, owner_name, business_name, "
           "business_type, location, multi_branch, estimated_staff_count) "
           "VALUES ($1, $2, $3, $4, korvani_hosted.business_type_key($5), $6, $7::boolean, $8::integer) "
           "ON CONFLICT (email) DO UPDATE SET phone = EXCLUDED.phone, owner_name = EXCLUDED.owner_name, "
           "business_name = EXCLUDED.business_name, business_type = EXCLUDED.business_type, "
           "location = EXCLUDED.location, multi_branch = EXCLUDED.multi_branch, "
           "estimated_staff_count = EXCLUDED.estimated_staff_count, updated_at = now() "
           "WHERE p.completed_at IS NULL",
           {email, phone, owner_name, business_name, business_type, location, multi_branch ? "true" : "false",
            std::to_string(staff_count)});
  tx.commit();
  return ok_response();
}

server::Response link_pending_user(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  check_optional_token(deps, request);
  const auto body = read_body(request);
  const std::string email = require_email(body);
  const std::string user_id = text_or_empty(body, "authUserId");
  if (!is_uuid(user_id)) throw RouteError(400, "authUserId must be an account id.");

  auto lease = deps.pool.acquire();
  // Only the account that really has this address can claim its registration.
  const auto linked =
      db::exec(lease.get(),
               "UPDATE korvani_hosted.pending_registrations SET auth_user_id = $2, updated_at = now() "
               "WHERE email = $1 AND completed_at IS NULL "
               "AND EXISTS (SELECT 1 FROM auth.users u WHERE u.id = $2::uuid AND u.email = $1) "
               "RETURNING 1",
               {email, user_id});
  // A missing registration, a completed one and an id that does not own the address all give the
  // same 404.
  if (db::rows(linked) == 0) throw RouteError(404, "No pending registration matches this account.");
  return ok_response({{"linked", true}});
}

server::Response complete_signup(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  // Unlike the two routes above, this one requires a signed-in caller. The account is re-read from
  // the database to check confirmation.
  const auth::Caller caller = require_signed_in(deps, request);
  auto lease = deps.pool.acquire();
  const auto account = auth::find_user_by_id(lease.get(), caller.user_id);
  if (!account) throw RouteError(401, "Your session expired. Please sign in again.");
  if (!account->confirmed()) throw RouteError(403, "Please confirm your email address first.");

  db::Transaction tx(lease.get());
  db::Result result;
  try {
    // The database function gets the id, the email and the account's user metadata as jsonb. It
    // returns a JSON object as text, which is parsed after the commit.
    result = db::exec(lease.get(), "SELECT korvani_hosted.complete_signup($1, $2, $3::jsonb)::text",
                      {account->id, account->email, account->user_metadata.dump()});
  } catch (const db::DbError& e) {
    // P0002 is PostgreSQL's no_data_found condition, and it becomes a 422 asking the owner to
    // register again. Any other database error propagates unchanged without reaching the commit.
    if (e.sqlstate() == "P0002") {
      throw RouteError(
          422, "No registration details were found for this account. Please register your store again.");
    }
    throw;
  }
  tx.commit();
  const auto outcome = nlohmann::json::parse(db::get_text(result, 0, 0));
  // Only a first provisioning is logged, because repeated calls report alreadyProvisioned true.
  // businessId is null when the object lacks it.
  const bool already = outcome.value("alreadyProvisioned", false);
  if (!already) common::log::info("store created for a newly confirmed owner");
  return ok_response({{"alreadyProvisioned", already},
                      {"businessId", outcome.value("businessId", nlohmann::json())},
                      {"redirect", "/dashboard"}});
}

server::Response password_changed_notify(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  const auth::Caller caller = require_signed_in(deps, request);
  auto lease = deps.pool.acquire();
  db::Transaction tx(lease.get());
  // The notice goes to the address in the caller's profile; the request body is never read.
  const CallerProfile profile = load_caller(lease.get(), caller);
  // One notice a minute per account, however often the route is called.
  const auto due =
      db::exec(lease.get(),
               "INSERT INTO korvani_hosted.notices AS n (user_id, kind) VALUES ($1, 'password_changed') "
               "ON CONFLICT (user_id, kind) DO UPDATE SET sent_at = now() "
               "WHERE n.sent_at < now() - interval '60 seconds' RETURNING 1",
               {caller.user_id});
  // RETURNING yields a row for a first insert, or for an update the WHERE allowed. A conflict
  // within the minute updates nothing. Calls at 0 s, 30 s and 90 s send, skip and send.
  const bool send = db::rows(due) > 0;
  if (send) {
    try {
      deps.mailer.send(lease.get(), password_changed_mail(profile.email));
    } catch (const db::DbError&) {
      throw;
    } catch (const std::exception& e) {
      common::log::error(std::string("sending the password-change notice failed: ") + e.what());
      throw RouteError(502, "The notice could not be sent.");
    }
  }
  tx.commit();
  return ok_response({{"sent", send}});
}

}  // namespace korvani::cloud::routes
