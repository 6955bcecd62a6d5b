// POST /api/admin/create-user: a staff account made by a store's administrators or the platform
// operator, usable at once with the password they hand over.
#include "auth/email_address.hpp"
#include "auth/user_store.hpp"
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"
#include "routes/staff_access.hpp"

namespace korvani::cloud::routes {
namespace {

// size() counts bytes, so this checks the password's byte length, not its characters. The password
// is never trimmed, so spaces count.
constexpr std::size_t kMinPasswordLength = 8;

// Returns the name of a store that is not soft-deleted, and throws 404 when none matches.
// authorise_new_account calls it to confirm the store exists.
std::string require_store(PGconn* conn, const std::string& business_id) {
  const auto store = db::exec(
      conn, "SELECT name FROM public.businesses WHERE id = $1 AND \"deletedAt\" IS NULL", {business_id});
  if (db::rows(store) == 0) throw RouteError(404, "Store not found.");
  return db::get_text(store, 0, 0);
}

// What a create request asks for, after the caller's rights were checked.
struct NewAccount {
  std::string email;
  std::string password;
  std::string display_name;
  std::string role;
  // Empty after authorise_new_account for master_admin, and set for every other role.
  std::optional<std::string> business_id;
  std::optional<std::string> branch_id;
};

// Checks run in a fixed order and the first failure throws a 400: email, password length, display
// name length, role present and known, then the ids. For example, a role of " cashier " is trimmed
// to "cashier" and accepted.
NewAccount read_new_account(const nlohmann::json& body) {
  NewAccount account;
  const auto email = auth::normalize_email(text_or_empty(body, "email"));
  if (!email) throw RouteError(400, "Enter a valid email address.");
  account.email = *email;
  account.password = text_or_empty(body, "password");
  if (account.password.size() < kMinPasswordLength)
    throw RouteError(400, "Password must be at least 8 characters.");
  account.display_name = trimmed(text_or_empty(body, "displayName"));
  if (account.display_name.size() > kMaxNameLength) throw RouteError(400, "displayName is too long.");
  account.role = trimmed(text_or_empty(body, "role"));
  if (account.role.empty()) throw RouteError(400, "Choose a role for this user.");
  if (!is_known_role(account.role)) throw RouteError(400, "Unknown role: " + account.role);
  account.business_id = optional_id(body, "businessId");
  account.branch_id = optional_id(body, "branchId");
  return account;
}

// Refuses what the caller may not create; a System Admin belongs to no store or branch.
void authorise_new_account(PGconn* conn, const CallerProfile& caller, NewAccount& account) {
  // The grant check runs first, so a caller who may not grant this role is refused before any
  // store or branch is read. For master_admin, any ids sent in the body are cleared and the store
  // checks are skipped.
  check_may_grant(caller, account.role);
  if (account.role == "master_admin") {
    account.business_id.reset();
    account.branch_id.reset();
    return;
  }
  // Every role other than master_admin needs a store of the caller's own that exists, and any
  // branch given must be active in that store. Branch-bound roles, such as cashier, must name a
  // branch; business_owner, store_manager and viewer may leave it out.
  if (!account.business_id) throw RouteError(400, "Choose a store for this user.");
  check_own_store(caller, account.business_id, "You can only create users for your own store.");
  require_store(conn, *account.business_id);
  if (account.branch_id) {
    require_active_branch(conn, *account.business_id, *account.branch_id);
  } else if (is_branch_bound_role(account.role)) {
    throw RouteError(400, "Select a branch for this staff member.");
  }
}

// A repeated request (a retried sync push) finds the account it made before and succeeds again.
std::optional<std::string> same_account_made_before(PGconn* conn, const auth::UserRecord& existing,
                                                    const NewAccount& account) {
  // IS NOT DISTINCT FROM lets a NULL businessId match a NULL parameter, so a repeated master_admin
  // request matches too. Branch and display name are not compared, so a retry with a different
  // branch returns the earlier account unchanged. A profile whose status is 'deleted' does not
  // match.
  const auto profile = db::exec(conn,
                                "SELECT 1 FROM public.users WHERE uid = $1 AND role = $2 "
                                "AND \"businessId\" IS NOT DISTINCT FROM $3 AND status <> 'deleted'",
                                {existing.id, account.role, account.business_id});
  if (db::rows(profile) == 0) return std::nullopt;
  return existing.id;
}

nlohmann::json insert_account(const HostedDeps& deps, const NewAccount& account,
                              const std::string& password_hash) {
  auto lease = deps.pool.acquire();
  db::Transaction tx(lease.get());
  // The email lookup and both inserts run in one transaction on a new lease. Commit happens only
  // at the end, after the profile has been read.
  if (const auto existing = auth::find_user_by_email(lease.get(), account.email, true)) {
    const auto uid = same_account_made_before(lease.get(), *existing, account);
    // The email is taken by a different account or role, so the request is refused. On a match,
    // the existing account is returned with alreadyExists true and nothing is written.
    if (!uid) throw RouteError(409, "A user with this email address already exists.");
    return {{"uid", *uid}, {"alreadyExists", true}, {"user", profile_json(lease.get(), *uid)}};
  }
  const auto created =
      auth::insert_user(lease.get(), account.email, password_hash, {{"display_name", account.display_name}});
  // The administrator hands the password over in person; the account works at once.
  auth::confirm_email(lease.get(), created.id);
  // businessName is copied from the store by the subquery on $5, and is NULL when there is no
  // businessId.
  db::exec(lease.get(),
           "INSERT INTO public.users (uid, email, \"displayName\", role, \"businessId\", \"branchId\", "
           "\"businessName\", status) "
           "VALUES ($1, $2, $3, $4, $5, $6, (SELECT name FROM public.businesses WHERE id = $5), 'active')",
           {created.id, account.email, account.display_name, account.role, account.business_id,
            account.branch_id});
  // Read before the commit, on the same connection, so it sees the new row.
  auto user = profile_json(lease.get(), created.id);
  tx.commit();
  return {{"uid", created.id}, {"alreadyExists", false}, {"user", std::move(user)}};
}

}  // namespace

// Steps run in order: method, token, body, then role check, parsing and authorisation on a pooled
// connection. That lease ends with the block, before the slow hash. insert_account takes a second
// lease for the writes.
server::Response create_user(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  const auth::Caller who = require_signed_in(deps, request);
  const auto body = read_body(request);
  NewAccount account;
  {
    auto lease = deps.pool.acquire();
    const CallerProfile caller = require_role(lease.get(), who, kAdminRoles,
                                              "Only a Master Admin or store owner can create new users.");
    // The body fields are checked only after the role check, so a caller without rights gets a 403
    // even when the body is also invalid.
    account = read_new_account(body);
    authorise_new_account(lease.get(), caller, account);
  }
  // Hashing is slow and needs no connection.
  const std::string password_hash = deps.hasher.hash(account.password);
  auto result = insert_account(deps, account, password_hash);
  return ok_response(std::move(result));
}

}  // namespace korvani::cloud::routes
