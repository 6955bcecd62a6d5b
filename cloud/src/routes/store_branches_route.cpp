// GET /api/admin/store-branches: a store's branches with their staffing, for the store's
// administrators and the platform operator.
#include "common/url.hpp"
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"
#include "routes/staff_access.hpp"

namespace korvani::cloud::routes {

server::Response store_branches(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "GET");
  const auth::Caller who = require_signed_in(deps, request);
  auto lease = deps.pool.acquire();
  // The role check comes first and the store scope below it. A store's administrators can
  // therefore read only their own store, while the master admin may name any store.
  const CallerProfile caller = require_role(
      lease.get(), who, kAdminRoles, "Only System Admins and store administrators can view store branches.");
  const auto params = common::parse_query(request.query);
  const auto found = params.find("businessId");
  if (found == params.end() || trimmed(found->second).empty())
    throw RouteError(400, "businessId is required.");
  // Only the emptiness test trims; the id is used as it was sent.
  const std::string business_id = found->second;
  check_own_store(caller, business_id, "You can only view the branches of your own store.");
  const auto overview =
      db::exec(lease.get(), "SELECT korvani_hosted.store_branch_overview($1)::text", {business_id});
  const auto text = db::get(overview, 0, 0);
  // A NULL from the overview function is answered as a missing store.
  if (!text) throw RouteError(404, "Store not found.");
  return ok_response(nlohmann::json::parse(*text));
}

}  // namespace korvani::cloud::routes
