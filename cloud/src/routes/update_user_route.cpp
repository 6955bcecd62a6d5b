// PATCH /api/admin/update-user: a store's administrators change a staff member's role, branch,
// status or name.
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"
#include "routes/staff_access.hpp"

namespace korvani::cloud::routes {
namespace {

// Roles the edit dialog may give; owners and System Admins are not edited through it.
const std::initializer_list<std::string_view> kEditableRoles = {
    "store_manager", "branch_manager", "stock_manager", "cashier", "salesperson", "viewer"};

// A snapshot of the edited account. Fields the body leaves out fall back to these values.
struct TargetProfile {
  std::string role;
  std::optional<std::string> business_id;
  std::optional<std::string> branch_id;
  std::string status;
  std::string display_name;
  bool deleted = false;
};

TargetProfile lock_target(PGconn* conn, const std::string& uid) {
  // FOR UPDATE holds the row lock until the transaction ends, so two concurrent edits of one user
  // apply in turn. The sixth column is a boolean that arrives as text and counts as true only for
  // "t".
  const auto row = db::exec(conn,
                            "SELECT role, \"businessId\", \"branchId\", status, \"displayName\", "
                            "status = 'deleted' OR \"deletedAt\" IS NOT NULL "
                            "FROM public.users WHERE uid = $1 FOR UPDATE",
                            {uid});
  if (db::rows(row) == 0) throw RouteError(404, "User not found.");
  return TargetProfile{db::get_text(row, 0, 0), db::get(row, 0, 1),      db::get(row, 0, 2),
                       db::get_text(row, 0, 3), db::get_text(row, 0, 4), db::get_text(row, 0, 5) == "t"};
}

}  // namespace

server::Response update_user(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "PATCH");
  const auth::Caller who = require_signed_in(deps, request);
  const auto body = read_body(request);
  auto lease = deps.pool.acquire();
  db::Transaction tx(lease.get());
  const CallerProfile caller =
      require_role(lease.get(), who, kAdminRoles, "Only a Master Admin or store owner can update users.");
  const std::string uid = trimmed(text_or_empty(body, "uid"));
  if (uid.empty()) throw RouteError(400, "uid is required.");
  if (uid == caller.uid) throw RouteError(403, "You cannot change your own account here.");
  const TargetProfile target = lock_target(lease.get(), uid);
  // Store scope is checked before the protected-role and peer checks. A caller from another store
  // therefore learns only that the user is outside it.
  check_own_store(caller, target.business_id, "You can only update users of your own store.");
  if (target.role == "master_admin" || target.role == "business_owner") {
    throw RouteError(403, "System Admin and Business Owner accounts cannot be edited here.");
  }
  // Store managers answer to the owner, not to each other.
  if (caller.role == "store_manager" && target.role == "store_manager") {
    throw RouteError(403, "Only the business owner can change a store manager.");
  }
  if (target.deleted) throw RouteError(409, "This user was deleted.");
  if (!target.business_id) throw RouteError(409, "This user belongs to no store.");

  // An omitted role keeps the current one, which must still be editable. A change to a different
  // role also goes through check_may_grant, so a store manager promoting a cashier to
  // store_manager gets 403.
  const std::string role = trimmed(optional_text(body, "role").value_or(target.role));
  if (!one_of(role, kEditableRoles)) throw RouteError(400, "This role cannot be given here.");
  if (role != target.role) check_may_grant(caller, role);

  std::optional<std::string> branch_id;
  if (is_branch_bound_role(role)) {
    // A branch-bound role keeps the current branch unless branchId is sent, and a blank one sent
    // is refused. For other roles branch_id stays empty, and the update clears the stored branch.
    branch_id = body.contains("branchId") ? optional_id(body, "branchId") : target.branch_id;
    if (!branch_id) throw RouteError(400, "Select a branch for this role.");
    require_active_branch(lease.get(), *target.business_id, *branch_id);
  }
  // Status is compared untrimmed, so " active" is refused.
  const std::string status = optional_text(body, "status").value_or(target.status);
  if (status != "active" && status != "inactive") throw RouteError(400, "Status must be active or inactive.");
  // The name is trimmed and may be empty; only its byte length is limited.
  const std::string display_name = trimmed(optional_text(body, "displayName").value_or(target.display_name));
  if (display_name.size() > kMaxNameLength) throw RouteError(400, "displayName is too long.");

  db::exec(lease.get(),
           "UPDATE public.users SET \"displayName\" = $2, role = $3, \"branchId\" = $4, status = $5, "
           "\"updatedAt\" = public.korvani_now_iso() WHERE uid = $1",
           {uid, display_name, role, branch_id, status});
  // The profile is read inside the same transaction, so the answer shows the row just written.
  auto user = profile_json(lease.get(), uid);
  tx.commit();
  return ok_response({{"user", std::move(user)}});
}

}  // namespace korvani::cloud::routes
