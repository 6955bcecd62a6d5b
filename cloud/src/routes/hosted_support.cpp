/*
 * Shared helpers for the /api handlers: the answer shapes, reading the request body and finding
 * out who is calling. Both ok_response and error_response add an `ok` flag and Cache-Control:
 * no-store, and errors also carry a code taken from the status. A caller is identified in two
 * steps. require_signed_in turns the bearer token into an auth::Caller, then require_role uses
 * load_caller to read the account email and the public.users profile on a connection the handler
 * passes in. The role lists here back is_known_role and is_branch_bound_role.
 */
#include "routes/hosted_support.hpp"

#include <algorithm>
#include <array>

#include "auth/auth_error.hpp"
#include "common/json_depth.hpp"
#include "db/pg.hpp"
#include "server/api_key.hpp"

namespace korvani::cloud::routes {
namespace {

// The roles an account may be given. Lookups scan the array, so the order has no effect.
constexpr std::array<std::string_view, 8> kRoles = {"master_admin",   "business_owner", "store_manager",
                                                    "branch_manager", "stock_manager",  "cashier",
                                                    "salesperson",    "viewer"};
// Roles that must name a branch when an account is created. Each one also appears in kRoles.
constexpr std::array<std::string_view, 4> kBranchBoundRoles = {"branch_manager", "stock_manager", "cashier",
                                                               "salesperson"};

constexpr const char* kNotSignedIn = "Not signed in.";
constexpr const char* kSessionExpired = "Your session expired. Please sign in again.";

std::string_view user_token(const HostedDeps& deps, const server::Request& request) {
  const std::string_view token = server::bearer_token(request);
  // The publishable key is compared in constant time and then treated as no token. An anonymous
  // client therefore gets "Not signed in." rather than an authentication failure.
  if (server::constant_time_equals(token, deps.publishable_key)) return {};
  return token;
}

}  // namespace

server::Response ok_response(nlohmann::json body) {
  // Set after the handler fills the body, so it overwrites any "ok" key the handler wrote.
  body["ok"] = true;
  server::Response response = server::json_response(200, body);
  response.set_header("Cache-Control", "no-store");
  return response;
}

namespace {

// The code a refusal carries next to its text, so that a client branches on the code and shows
// the text.
std::string_view code_for_status(int status) {
  // Statuses without their own case fall to the default: 422 gives "refused", while 500 and 503
  // give "unexpected_failure".
  switch (status) {
    case 400:
      return "invalid_request";
    case 401:
      return "session_expired";
    case 403:
      return "forbidden";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 409:
      return "conflict";
    case 429:
      return "rate_limited";
    default:
      return status >= 500 ? "unexpected_failure" : "refused";
  }
}

}  // namespace

server::Response error_response(int status, std::string_view message) {
  server::Response response =
      server::json_response(status, {{"ok", false}, {"error", message}, {"code", code_for_status(status)}});
  response.set_header("Cache-Control", "no-store");
  return response;
}

void require_method(const server::Request& request, std::string_view method) {
  if (request.method != method) throw RouteError(405, "This route only accepts " + std::string(method) + ".");
}

nlohmann::json read_body(const server::Request& request) {
  // An empty body reads as {}, so a POST without a body reaches the field checks and fails there
  // instead of here.
  if (request.body.empty()) return nlohmann::json::object();
  // Depth is checked on the raw text before parsing, so a deeply nested body is refused without
  // being parsed.
  if (!common::json_depth_within(request.body))
    throw RouteError(400, "The request body is nested too deeply.");
  // Parsing without exceptions returns a discarded value on bad JSON. Valid JSON that is not an
  // object, such as [1] or "x", is refused the same way.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw RouteError(400, "The request body must be a JSON object.");
  return body;
}

std::optional<std::string> optional_text(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  // A null field counts the same as a missing one. A number or an object is refused with "<name>
  // must be text."
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw RouteError(400, std::string(name) + " must be text.");
  return found->get<std::string>();
}

std::string text_or_empty(const nlohmann::json& body, const char* name) {
  return optional_text(body, name).value_or(std::string());
}

std::string trimmed(std::string_view text) {
  // Only space, tab, newline and carriage return are stripped, and only at the ends. For example,
  // "  Ana Li \n" becomes "Ana Li".
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool has_user_token(const HostedDeps& deps, const server::Request& request) {
  return !user_token(deps, request).empty();
}

auth::Caller require_signed_in(const HostedDeps& deps, const server::Request& request) {
  const std::string_view token = user_token(deps, request);
  if (token.empty()) throw RouteError(401, kNotSignedIn);
  try {
    return deps.auth.authenticate(token);
  } catch (const auth::AuthError&) {
    // Only AuthError becomes a 401. Any other exception from authenticate goes up to
    // HostedApi::handle and becomes a 500.
    throw RouteError(401, kSessionExpired);
  }
}

CallerProfile load_caller(PGconn* conn, const auth::Caller& caller) {
  CallerProfile profile;
  profile.uid = caller.user_id;
  const auto account = db::exec(conn, "SELECT email FROM auth.users WHERE id = $1::uuid", {caller.user_id});
  // A token whose account row no longer exists is answered like an expired session.
  if (db::rows(account) == 0) throw RouteError(401, kSessionExpired);
  profile.email = db::get_text(account, 0, 0);
  const auto row = db::exec(conn,
                            "SELECT role, \"businessId\", \"branchId\", "
                            "status = 'active' AND \"deletedAt\" IS NULL FROM public.users WHERE uid = $1",
                            {caller.user_id});
  // A signed-in account with no users row comes back with has_profile false and an empty role.
  // require_role then refuses it.
  if (db::rows(row) == 0) return profile;
  profile.has_profile = true;
  profile.role = db::get_text(row, 0, 0);
  profile.business_id = db::get(row, 0, 1);
  profile.branch_id = db::get(row, 0, 2);
  // libpq sends booleans as "t" or "f". The expression is true only when status is 'active' and
  // deletedAt is NULL.
  profile.active = db::get_text(row, 0, 3) == "t";
  return profile;
}

CallerProfile require_role(PGconn* conn, const auth::Caller& caller,
                           std::initializer_list<std::string_view> roles, std::string_view refusal) {
  CallerProfile profile = load_caller(conn, caller);
  // A missing profile, an inactive one and a role outside `roles` all give the same 403 and text,
  // so the caller cannot tell which check failed.
  if (!profile.has_profile || !profile.active ||
      std::find(roles.begin(), roles.end(), profile.role) == roles.end()) {
    throw RouteError(403, std::string(refusal));
  }
  return profile;
}

bool is_known_role(std::string_view role) {
  return std::find(kRoles.begin(), kRoles.end(), role) != kRoles.end();
}

bool is_branch_bound_role(std::string_view role) {
  return std::find(kBranchBoundRoles.begin(), kBranchBoundRoles.end(), role) != kBranchBoundRoles.end();
}

}  // namespace korvani::cloud::routes
