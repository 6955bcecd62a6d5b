/*
 * Sends each /api request to one handler from a fixed table by its subpath, and turns whatever a
 * handler throws into a JSON error answer. handle wraps dispatch in the try block. dispatch strips
 * trailing slashes and needs an exact match, answering 404 when nothing matches. A RouteError
 * keeps its own status and text, and HasherBusy becomes a 429 with Retry-After 1. A database error
 * or any other std::exception is logged with the subpath and answered with one generic 500 text,
 * so internal messages do not reach the client.
 */
#include "routes/hosted_api.hpp"

#include <utility>

#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::routes {
namespace {

using Handler = server::Response (*)(const HostedDeps&, const server::Request&);

// Paths are matched whole and exactly against the subpath, so "admin/create-user/x" matches
// nothing. The HTTP method is not part of the key; each handler checks it with require_method.
constexpr std::pair<std::string_view, Handler> kRoutes[] = {
    {"setup", setup_first_admin},
    {"auth/register-pending", register_pending},
    {"auth/link-pending-user", link_pending_user},
    {"auth/complete-signup", complete_signup},
    {"auth/password-changed-notify", password_changed_notify},
    {"admin/create-user", create_user},
    {"admin/update-user", update_user},
    {"admin/store-branches", store_branches},
    {"admin/saas-stats", saas_stats},
};

constexpr const char* kUnexpected = "Something went wrong on the server. Please try again.";

}  // namespace

server::Response HostedApi::handle(const server::Request& request, std::string_view subpath) const {
  try {
    return dispatch(request, subpath);
  } catch (const RouteError& e) {
    server::Response response = error_response(e.status(), e.what());
    // The header is set only for a positive wait. For example, a set-up limiter wait of 30 seconds
    // gives "Retry-After: 30", while a RouteError built without a wait adds no header.
    if (e.retry_after().count() > 0)
      response.set_header("Retry-After", std::to_string(e.retry_after().count()));
    return response;
  } catch (const auth::HasherBusy&) {
    // The warning is written only when worth_logging returns true, and it reports the refusal
    // count that call stored in `refused`.
    if (unsigned long refused = 0; auth::HasherBusy::worth_logging(refused)) {
      common::log::warn("/api/" + std::string(subpath) + " refused: password hashing is busy (" +
                        std::to_string(refused) + " refusals so far)");
    }
    server::Response response = error_response(429, "The server is busy. Please try again in a moment.");
    response.set_header("Retry-After", "1");
    return response;
  } catch (const db::DbError& e) {
    common::log::error("/api/" + std::string(subpath) + " failed in the database (" + e.sqlstate() +
                       "): " + e.what());
    return error_response(500, kUnexpected);
  } catch (const std::exception& e) {
    common::log::error("/api/" + std::string(subpath) + " failed: " + e.what());
    return error_response(500, kUnexpected);
  }
}

server::Response HostedApi::dispatch(const server::Request& request, std::string_view subpath) const {
  while (!subpath.empty() && subpath.back() == '/') subpath.remove_suffix(1);
  for (const auto& [path, handler] : kRoutes) {
    if (path == subpath) return handler(deps_, request);
  }
  return error_response(404, "There is no such route.");
}

}  // namespace korvani::cloud::routes
