/*
 * Runs one REST request from start to end: read the request, plan it against the cached catalog,
 * build the statement, run it and shape the answer. Every failure along the way becomes an error
 * response instead of an exception. Errors with a status of 500 or more are also logged.
 */
#include "rest/rest_api.hpp"

#include "common/log.hpp"
#include "rest/api_error.hpp"
#include "rest/plan.hpp"
#include "rest/query_builder.hpp"
#include "rest/query_runner.hpp"
#include "rest/request_reader.hpp"
#include "rest/response_builder.hpp"
#include "rest/schema_cache.hpp"

namespace korvani::cloud::rest {
namespace {

bool names_missing_object(const ApiError& error) {
  return error.code == "PGRST205" || error.code == "PGRST202" || error.code == "42703";
}

// Plans against the cached catalog. When planning fails with a code that names_missing_object
// accepts, the catalog is read again and planning is tried once more. If the cache is under a
// second old, no reload happens and the first error is rethrown.
Plan plan_with_fresh_names(PGconn* conn, const ApiRequest& request) {
  try {
    return make_plan(request, *current_schema(conn));
  } catch (const ApiException& e) {
    if (!names_missing_object(e.error())) throw;
    const auto fresh = refresh_schema_after_miss(conn);
    if (!fresh) throw;
    return make_plan(request, *fresh);
  }
}

HttpResponse logged_error(const HttpRequest& http, const ApiError& error) {
  if (error.status >= 500) {
    common::log::error("[rest] " + http.method + " /rest/v1/" + http.path + " failed: " + error.code + " " +
                       error.message);
  }
  return error_response(error);
}

}  // namespace

HttpResponse handle(PGconn* conn, const HttpRequest& http) {
  try {
    const ApiRequest request = read_request(http);
    const Plan plan = plan_with_fresh_names(conn, request);
    const Statement statement = build_statement(plan);
    return build_response(plan, run_statement(conn, statement));
  } catch (const ApiException& e) {
    return logged_error(http, e.error());
  } catch (const DatabaseException& e) {
    const std::string& state = e.error().sqlstate;
    if (state == "42P01" || state == "42703" || state == "42883") forget_schema();  // the catalog changed
    // The anonymous flag lets a permission failure map to a different status for callers with the
    // anon role.
    return logged_error(http, to_api_error(e.error(), http.role == "anon"));
  } catch (const std::exception& e) {
    return logged_error(http, errors::internal(std::string("Internal error: ") + e.what()));
  }
}

void invalidate_schema_cache() { forget_schema(); }

}  // namespace korvani::cloud::rest
