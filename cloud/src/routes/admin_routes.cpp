// Administration routes: staff accounts created and edited by a store's administrators or the
// platform operator, a store's branch overview, and the platform's counters. Each checks the
// caller's own profile first; the service's connection is not bound by row-level security, so
// these checks are the access rule.
#include "auth/email_address.hpp"
#include "auth/user_store.hpp"
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"
#include "server/log.hpp"
#include "server/url.hpp"

namespace korvani::cloud::routes {
namespace {

// Measured in bytes, as std::string::size counts them; the refusal in read_new_account names the
// same figure.
constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kMaxNameLength = 200;

// The roles that may call create_user, update_user and store_branches; check_may_grant and
// check_own_store narrow what each may then do.
const std::initializer_list<std::string_view> kAdminRoles = {"master_admin", "business_owner",
                                                             "store_manager"};
// Roles the edit dialog may give; owners and System Admins are not edited through it.
const std::initializer_list<std::string_view> kEditableRoles = {
    "store_manager", "branch_manager", "stock_manager", "cashier", "salesperson", "viewer"};

bool is_master(const CallerProfile& caller) { return caller.role == "master_admin"; }

bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (const auto option : options) {
    if (option == value) return true;
  }
  return false;
}

// Only the owner (or the platform operator) may hand out the owner and store manager roles.
void check_may_grant(const CallerProfile& caller, const std::string& role) {
  // Any role other than these three passes for every caller that got past require_role.
  if (role == "master_admin" && !is_master(caller))
    throw RouteError(403, "Cannot create a Master Admin from this account.");
  if ((role == "business_owner" || role == "store_manager") &&
      !one_of(caller.role, {"master_admin", "business_owner"})) {
    throw RouteError(403, "Only the business owner can grant the " + role + " role.");
  }
}

// A Master Admin passes for any store. Anyone else needs a store id equal to their own. An absent
// id is refused as well, so accounts that belong to no store stay out of their reach.
void check_own_store(const CallerProfile& caller, const std::optional<std::string>& business_id,
                     const char* refusal) {
  if (!is_master(caller) && (!business_id || business_id != caller.business_id))
    throw RouteError(403, refusal);
}

std::string require_store(PGconn* conn, const std::string& business_id) {
  const auto store = db::exec(
      conn, "SELECT name FROM public.businesses WHERE id = $1 AND \"deletedAt\" IS NULL", {business_id});
  if (db::rows(store) == 0) throw RouteError(404, "Store not found.");
  return db::get_text(store, 0, 0);
}

void require_active_branch(PGconn* conn, const std::string& business_id, const std::string& branch_id) {
  // The branch must belong to this store and be active. An inactive branch and a branch of another
  // store get the same refusal.
  const auto branch = db::exec(
      conn, "SELECT 1 FROM public.branches WHERE id = $1 AND \"businessId\" = $2 AND status = 'active'",
      {branch_id, business_id});
  if (db::rows(branch) == 0) throw RouteError(400, "That branch is not an active branch of this store.");
}

std::optional<std::string> optional_id(const nlohmann::json& body, const char* name) {
  auto value = optional_text(body, name);
  // Blank or whitespace-only text counts as absent, so "" and "  " both mean no store or branch.
  if (value && trimmed(*value).empty()) return std::nullopt;
  return value;
}

nlohmann::json profile_json(PGconn* conn, const std::string& uid) {
  // The database builds the JSON, so the fields come in the form PostgreSQL renders them; a row
  // for uid is expected to exist.
  const auto row =
      db::exec(conn,
               "SELECT jsonb_build_object('uid', uid, 'email', email, 'displayName', \"displayName\", "
               "'role', role, 'businessId', \"businessId\", 'branchId', \"branchId\", "
               "'businessName', \"businessName\", 'status', status, 'createdAt', \"createdAt\", "
               "'updatedAt', \"updatedAt\")::text FROM public.users WHERE uid = $1",
               {uid});
  return nlohmann::json::parse(db::get_text(row, 0, 0));
}

// What a create request asks for, after the caller's rights were checked.
struct NewAccount {
  std::string email;
  std::string password;
  std::string display_name;
  std::string role;
  std::optional<std::string> business_id;
  std::optional<std::string> branch_id;
};

NewAccount read_new_account(const nlohmann::json& body) {
  NewAccount account;
  // Checks run in this order and stop at the first failure: email, password length, name length,
  // then role.
  const auto email = auth::normalize_email(text_or_empty(body, "email"));
  if (!email) throw RouteError(400, "Enter a valid email address.");
  account.email = *email;
  account.password = text_or_empty(body, "password");
  if (account.password.size() < kMinPasswordLength)
    throw RouteError(400, "Password must be at least 8 characters.");
  // The display name may be empty; only its length is limited.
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
  // The right to grant the role is checked before the store, so a refused role is reported even
  // when the store is also wrong.
  check_may_grant(caller, account.role);
  if (account.role == "master_admin") {
    // A System Admin gets no store or branch, even if the request sent them.
    account.business_id.reset();
    account.branch_id.reset();
    return;
  }
  if (!account.business_id) throw RouteError(400, "Choose a store for this user.");
  check_own_store(caller, account.business_id, "You can only create users for your own store.");
  require_store(conn, *account.business_id);
  // A branch that is given is checked for any role. A branch is required only for roles that
  // is_branch_bound_role accepts.
  if (account.branch_id) {
    require_active_branch(conn, *account.business_id, *account.branch_id);
  } else if (is_branch_bound_role(account.role)) {
    throw RouteError(400, "Select a branch for this staff member.");
  }
}

// A repeated request (a retried sync push) finds the account it made before and succeeds again.
std::optional<std::string> same_account_made_before(PGconn* conn, const auth::UserRecord& existing,
                                                    const NewAccount& account) {
  // Matches on uid, role and store; IS NOT DISTINCT FROM lets a null store match a null store.
  // Branch, display name and password are not compared, and deleted profiles never match.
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
  // The email check and both inserts run inside tx, which is committed only after the new profile
  // was read back.
  db::Transaction tx(lease.get());
  if (const auto existing = auth::find_user_by_email(lease.get(), account.email, true)) {
    const auto uid = same_account_made_before(lease.get(), *existing, account);
    if (!uid) throw RouteError(409, "A user with this email address already exists.");
    // Returns the earlier account with alreadyExists true; this path writes nothing.
    return {{"uid", *uid}, {"alreadyExists", true}, {"user", profile_json(lease.get(), *uid)}};
  }
  const auto created =
      auth::insert_user(lease.get(), account.email, password_hash, {{"display_name", account.display_name}});
  // The administrator hands the password over in person; the account works at once.
  auth::confirm_email(lease.get(), created.id);
  // The subselect copies businessName from the store at creation time; with no store ($5 null) it
  // stays null.
  db::exec(lease.get(),
           "INSERT INTO public.users (uid, email, \"displayName\", role, \"businessId\", \"branchId\", "
           "\"businessName\", status) "
           "VALUES ($1, $2, $3, $4, $5, $6, (SELECT name FROM public.businesses WHERE id = $5), 'active')",
           {created.id, account.email, account.display_name, account.role, account.business_id,
            account.branch_id});
  // Read on the same connection before the commit, so the response shows the row just written.
  auto user = profile_json(lease.get(), created.id);
  tx.commit();
  return {{"uid", created.id}, {"alreadyExists", false}, {"user", std::move(user)}};
}

struct TargetProfile {
  std::string role;
  std::optional<std::string> business_id;
  std::optional<std::string> branch_id;
  std::string status;
  std::string display_name;
  bool deleted = false;
};

TargetProfile lock_target(PGconn* conn, const std::string& uid) {
  // FOR UPDATE holds the row lock until the caller's transaction ends, so two edits of one user
  // are applied one after the other.
  const auto row = db::exec(conn,
                            "SELECT role, \"businessId\", \"branchId\", status, \"displayName\", "
                            "status = 'deleted' OR \"deletedAt\" IS NOT NULL "
                            "FROM public.users WHERE uid = $1 FOR UPDATE",
                            {uid});
  if (db::rows(row) == 0) throw RouteError(404, "User not found.");
  // The last column is a boolean, which PostgreSQL's text format gives as "t" or "f".
  return TargetProfile{db::get_text(row, 0, 0), db::get(row, 0, 1),      db::get(row, 0, 2),
                       db::get_text(row, 0, 3), db::get_text(row, 0, 4), db::get_text(row, 0, 5) == "t"};
}

}  // namespace

server::Response create_user(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  const auth::Caller who = require_signed_in(deps, request);
  const auto body = read_body(request);
  NewAccount account;
  {
    // This lease lives only inside the block. The rights are checked on it, and it goes back to
    // the pool before the slow hash.
    auto lease = deps.pool.acquire();
    const CallerProfile caller = require_role(lease.get(), who, kAdminRoles,
                                              "Only a Master Admin or store owner can create new users.");
    account = read_new_account(body);
    authorise_new_account(lease.get(), caller, account);
  }
  // Hashing is slow and needs no connection.
  const std::string password_hash = deps.hasher.hash(account.password);
  // The insert takes a fresh connection and runs in its own transaction.
  auto result = insert_account(deps, account, password_hash);
  return ok_response(std::move(result));
}

server::Response update_user(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "PATCH");
  const auth::Caller who = require_signed_in(deps, request);
  const auto body = read_body(request);
  auto lease = deps.pool.acquire();
  // Everything from the caller check to the update runs in one transaction, with the target row
  // locked.
  db::Transaction tx(lease.get());
  const CallerProfile caller =
      require_role(lease.get(), who, kAdminRoles, "Only a Master Admin or store owner can update users.");
  const std::string uid = trimmed(text_or_empty(body, "uid"));
  if (uid.empty()) throw RouteError(400, "uid is required.");
  // Self-edits are refused before the target is read, so callers cannot change their own role or
  // status here.
  if (uid == caller.uid) throw RouteError(403, "You cannot change your own account here.");
  const TargetProfile target = lock_target(lease.get(), uid);
  check_own_store(caller, target.business_id, "You can only update users of your own store.");
  // Checked after the store check, so a store administrator naming another store's owner gets the
  // store refusal.
  if (target.role == "master_admin" || target.role == "business_owner") {
    throw RouteError(403, "System Admin and Business Owner accounts cannot be edited here.");
  }
  // Store managers answer to the owner, not to each other.
  if (caller.role == "store_manager" && target.role == "store_manager") {
    throw RouteError(403, "Only the business owner can change a store manager.");
  }
  if (target.deleted) throw RouteError(409, "This user was deleted.");
  if (!target.business_id) throw RouteError(409, "This user belongs to no store.");

  // Fields missing from the body keep the target's current values.
  const std::string role = trimmed(optional_text(body, "role").value_or(target.role));
  if (!one_of(role, kEditableRoles)) throw RouteError(400, "This role cannot be given here.");
  // Granting is checked only on a change. Example: a store manager turning a cashier into a store
  // manager is refused by check_may_grant, while keeping a role needs no grant right.
  if (role != target.role) check_may_grant(caller, role);

  std::optional<std::string> branch_id;
  // Roles not bound to a branch are saved with a null branch, which clears any earlier one.
  if (is_branch_bound_role(role)) {
    // A branchId key that is present but blank counts as no branch and is refused. Without the
    // key, the current branch is kept and checked again.
    branch_id = body.contains("branchId") ? optional_id(body, "branchId") : target.branch_id;
    if (!branch_id) throw RouteError(400, "Select a branch for this role.");
    require_active_branch(lease.get(), *target.business_id, *branch_id);
  }
  const std::string status = optional_text(body, "status").value_or(target.status);
  // Only these two states pass, so deleted cannot be set through this route.
  if (status != "active" && status != "inactive") throw RouteError(400, "Status must be active or inactive.");
  const std::string display_name = trimmed(optional_text(body, "displayName").value_or(target.display_name));
  if (display_name.size() > kMaxNameLength) throw RouteError(400, "displayName is too long.");

  // The database function sets updatedAt; the store and the email are not changed.
  db::exec(lease.get(),
           "UPDATE public.users SET \"displayName\" = $2, role = $3, \"branchId\" = $4, status = $5, "
           "\"updatedAt\" = public.korvani_now_iso() WHERE uid = $1",
           {uid, display_name, role, branch_id, status});
  auto user = profile_json(lease.get(), uid);
  tx.commit();
  return ok_response({{"user", std::move(user)}});
}

server::Response store_branches(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "GET");
  const auth::Caller who = require_signed_in(deps, request);
  auto lease = deps.pool.acquire();
  const CallerProfile caller = require_role(
      lease.get(), who, kAdminRoles, "Only System Admins and store administrators can view store branches.");
  const auto params = server::parse_query(request.query);
  const auto found = params.find("businessId");
  // A missing or blank businessId is refused before the store check.
  if (found == params.end() || trimmed(found->second).empty())
    throw RouteError(400, "businessId is required.");
  const std::string business_id = found->second;
  check_own_store(caller, business_id, "You can only view the branches of your own store.");
  // The overview comes from a database function; a null result means the store was not found.
  const auto overview =
      db::exec(lease.get(), "SELECT korvani_hosted.store_branch_overview($1)::text", {business_id});
  const auto text = db::get(overview, 0, 0);
  if (!text) throw RouteError(404, "Store not found.");
  return ok_response(nlohmann::json::parse(*text));
}

server::Response saas_stats(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "GET");
  const auth::Caller who = require_signed_in(deps, request);
  auto lease = deps.pool.acquire();
  // Only the master_admin role passes; the profile it returns is not needed after the check.
  require_role(lease.get(), who, {"master_admin"}, "Only System Admins can view platform statistics.");
  const auto stats = db::exec(lease.get(), "SELECT korvani_hosted.saas_stats()::text");
  return ok_response({{"stats", nlohmann::json::parse(db::get_text(stats, 0, 0))}});
}

}  // namespace korvani::cloud::routes
