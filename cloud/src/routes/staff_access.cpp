/*
 * Shared checks for the staff administration routes: role tests, store scoping, branch validation,
 * reading optional ids and rendering a staff profile. Routes load the caller's CallerProfile first
 * and pass it in. The refusing checks throw RouteError, so a route stops at the first rule that
 * fails.
 */
#include "routes/staff_access.hpp"

#include "db/pg.hpp"

namespace korvani::cloud::routes {

bool is_master(const CallerProfile& caller) { return caller.role == "master_admin"; }

bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (const auto option : options) {
    if (option == value) return true;
  }
  return false;
}

void check_may_grant(const CallerProfile& caller, const std::string& role) {
  if (role == "master_admin" && !is_master(caller))
    throw RouteError(403, "Cannot create a Master Admin from this account.");
  // Only a master admin may create master admins. The owner and store manager roles need a master
  // admin or an owner. Any other role passes here, so a store manager may grant cashier.
  if ((role == "business_owner" || role == "store_manager") &&
      !one_of(caller.role, {"master_admin", "business_owner"})) {
    throw RouteError(403, "Only the business owner can grant the " + role + " role.");
  }
}

void check_own_store(const CallerProfile& caller, const std::optional<std::string>& business_id,
                     const char* refusal) {
  // A target with no store is refused for everyone but the master admin.
  if (!is_master(caller) && (!business_id || business_id != caller.business_id))
    throw RouteError(403, refusal);
}

void require_active_branch(PGconn* conn, const std::string& business_id, const std::string& branch_id) {
  // The store filter means a branch of another store is refused like a missing or inactive one.
  const auto branch = db::exec(
      conn, "SELECT 1 FROM public.branches WHERE id = $1 AND \"businessId\" = $2 AND status = 'active'",
      {branch_id, business_id});
  if (db::rows(branch) == 0) throw RouteError(400, "That branch is not an active branch of this store.");
}

std::optional<std::string> optional_id(const nlohmann::json& body, const char* name) {
  auto value = optional_text(body, name);
  // A blank string becomes absent; a non-blank one is returned untrimmed.
  if (value && trimmed(*value).empty()) return std::nullopt;
  return value;
}

nlohmann::json profile_json(PGconn* conn, const std::string& uid) {
  const auto row =
      db::exec(conn,
               "SELECT jsonb_build_object('uid', uid, 'email', email, 'displayName', \"displayName\", "
               "'role', role, 'businessId', \"businessId\", 'branchId', \"branchId\", "
               "'businessName', \"businessName\", 'status', status, 'createdAt', \"createdAt\", "
               "'updatedAt', \"updatedAt\")::text FROM public.users WHERE uid = $1",
               {uid});
  return nlohmann::json::parse(db::get_text(row, 0, 0));
}

}  // namespace korvani::cloud::routes
