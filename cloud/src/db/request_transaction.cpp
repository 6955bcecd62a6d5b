/*
 * Runs one API request's database work inside a transaction, as a request role. The role and the
 * request details are first stored as transaction-local settings, which SQL can read with
 * current_setting. The status returned by the work then decides between commit and rollback.
 */
#include "db/request_transaction.hpp"

#include "db/pg.hpp"

namespace korvani::cloud::db {
namespace {

std::string claim_text(const nlohmann::json& claims, const char* name) {
  const auto found = claims.find(name);
  return found != claims.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

}  // namespace

int run_in_request_transaction(PGconn* conn, const RequestContext& context,
                               const std::function<int(PGconn*)>& work) {
  // The role is interpolated nowhere: set_config('role', ...) is SET LOCAL ROLE with a bound value.
  if (context.role != "anon" && context.role != "authenticated") {
    // Any other role is refused before a transaction opens.
    throw DbError("refusing to run a request as role " + context.role);
  }
  Transaction tx(conn);
  // The final true makes each setting local to this transaction, so it ends with COMMIT or
  // ROLLBACK and the pooled connection goes back to its session role.
  exec(conn,
       "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
       "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true), "
       "set_config('request.jwt.claim.email', $4, true), set_config('request.method', $5, true), "
       "set_config('request.path', $6, true), set_config('request.headers', $7, true)",
       {context.role, context.claims.dump(), claim_text(context.claims, "sub"),
        claim_text(context.claims, "email"), context.method, context.path, context.headers.dump()});
  const int status = work(conn);
  // A status of 400 or more leaves tx uncommitted, so its destructor rolls back; an exception from
  // work does the same while unwinding.
  if (status < 400) tx.commit();
  return status;
}

}  // namespace korvani::cloud::db
