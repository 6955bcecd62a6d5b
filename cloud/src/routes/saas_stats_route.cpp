// GET /api/admin/saas-stats: the platform's counters, for System Admins only.
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"

namespace korvani::cloud::routes {

server::Response saas_stats(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "GET");
  const auth::Caller who = require_signed_in(deps, request);
  auto lease = deps.pool.acquire();
  // Only master_admin may pass, and the returned profile is not needed.
  require_role(lease.get(), who, {"master_admin"}, "Only System Admins can view platform statistics.");
  const auto stats = db::exec(lease.get(), "SELECT korvani_hosted.saas_stats()::text");
  // The SQL function's result is cast to text and parsed here. If that text is not valid JSON,
  // parse throws and handle answers 500.
  return ok_response({{"stats", nlohmann::json::parse(db::get_text(stats, 0, 0))}});
}

}  // namespace korvani::cloud::routes
