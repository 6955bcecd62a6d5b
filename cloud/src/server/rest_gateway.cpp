/*
 * Turns a request on the REST path into a database call. identify maps the bearer token either to
 * a role with claims or to a PostgREST-shaped 401. handle then leases a pooled connection, refuses
 * tokens whose session_id is no longer open, and runs the REST handler inside a request
 * transaction built from the caller's context. Builds without the rest library header answer 501,
 * and database errors are mapped to PostgREST-style statuses.
 */
#include "server/rest_gateway.hpp"

#include <optional>

#include "common/log.hpp"
#include "db/pg.hpp"
#include "db/request_transaction.hpp"
#include "server/api_key.hpp"

#if __has_include("rest/rest_api.hpp")
#include "rest/rest_api.hpp"
// Chosen at compile time by whether the REST library header exists.
#define KORVANI_HAS_REST 1
#else
#define KORVANI_HAS_REST 0
#endif

namespace korvani::cloud::server {
namespace {

// Always sends details and hint as null, next to code and message.
Response postgrest_error(int status, const std::string& code, const std::string& message) {
  return json_response(status,
                       {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
}

Response jwt_refusal(const std::string& code, const std::string& message) {
  Response response = postgrest_error(401, code, message);
  response.set_header("WWW-Authenticate",
                      "Bearer error=\"invalid_token\", error_description=\"" + message + "\"");
  return response;
}

// A set context means the caller is accepted; otherwise refusal holds the answer.
struct Caller {
  std::optional<db::RequestContext> context;
  Response refusal;
};

Caller identify(const Request& request, const auth::JwtCodec& jwt, std::int64_t now,
                const std::string& publishable_key) {
  Caller caller;
  const std::string_view bearer = bearer_token(request);
  // No token, or the publishable key itself, means anonymous with claims {"role":"anon"}. The key
  // is compared in constant time.
  if (bearer.empty() || constant_time_equals(bearer, publishable_key)) {
    caller.context = db::RequestContext{"anon", {{"role", "anon"}}, {}, {}, {}};
    return caller;
  }
  const auth::JwtCheck check = jwt.verify(bearer, now);
  if (!check.ok()) {
    // Expired tokens get PGRST303. Bad signatures and every other failure get PGRST301 with
    // different messages.
    switch (check.failure) {
      case auth::JwtFailure::expired:
        caller.refusal = jwt_refusal("PGRST303", "JWT expired");
        break;
      case auth::JwtFailure::bad_signature:
        caller.refusal = jwt_refusal("PGRST301", "JWSError JWSInvalidSignature");
        break;
      default:
        caller.refusal = jwt_refusal("PGRST301", "JWSError (CompactDecodeError Invalid number of parts)");
        break;
    }
    return caller;
  }
  // A missing role claim counts as anon; any role other than anon or authenticated, e.g.
  // "service_role", is refused.
  const auto role = check.claims->value("role", std::string("anon"));
  if (role != "anon" && role != "authenticated") {
    caller.refusal = jwt_refusal("PGRST301", "JWT role \"" + role + "\" is not accepted here");
    return caller;
  }
  // Method, path and headers are filled in later by handle.
  caller.context = db::RequestContext{role, *check.claims, {}, {}, {}};
  return caller;
}

nlohmann::json visible_headers(const Request& request) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) {
    // Credentials and cookies are kept out of the headers handed to the database context.
    if (name == "authorization" || name == "apikey" || name == "cookie") continue;
    headers[name] = value;
  }
  return headers;
}

// Status of a COMMIT that failed (deferred constraints, serialization), as PostgREST maps them.
int status_for_sqlstate(const std::string& sqlstate) {
  // 23505 gives 409, 23502 gives 400 through the "23" prefix, 42501 gives 403, and anything else
  // 500. The specific 23 codes must be tested before the prefix.
  if (sqlstate == "23505" || sqlstate == "23503" || sqlstate == "40001") return 409;
  if (sqlstate.starts_with("23")) return 400;
  if (sqlstate == "42501") return 403;
  return 500;
}

#if KORVANI_HAS_REST
Response run_rest(PGconn* conn, const std::string& role, const Request& request, std::string_view subpath) {
  // The REST layer sees the role, the raw query and the subpath, not the full path.
  rest::HttpRequest rest_request{role,          request.method,  std::string(subpath),
                                 request.query, request.headers, request.body};
  rest::HttpResponse rest_response = rest::handle(conn, rest_request);
  Response response;
  response.status = rest_response.status;
  response.headers = std::move(rest_response.headers);
  response.body = std::move(rest_response.body);
  return response;
}
#else
Response run_rest(PGconn*, const std::string&, const Request&, std::string_view) {
  return postgrest_error(501, "PGRST501", "The REST API is not available in this build");
}
#endif

}  // namespace

RestGateway::RestGateway(db::ConnectionPool& pool, const auth::JwtCodec& jwt, const auth::Clock& clock,
                         std::string publishable_key, auth::SessionGate& sessions)
    : pool_(pool),
      jwt_(jwt),
      clock_(clock),
      publishable_key_(std::move(publishable_key)),
      sessions_(sessions) {}

Response RestGateway::handle(const Request& request, std::string_view subpath) const {
  // The clock is read once for this request's token check.
  Caller caller = identify(request, jwt_, clock_.unix_seconds(), publishable_key_);
  if (!caller.context) return caller.refusal;
  caller.context->method = request.method;
  caller.context->path = request.path;
  caller.context->headers = visible_headers(request);

  Response response;
  try {
    auto lease = pool_.acquire();
    // Tokens of this service name their session; once it is signed out they stop working here
    // too, not only at /auth. (A token without the claim can only come from whoever holds the
    // signing secret.)
    const nlohmann::json& claims = caller.context->claims;
    const auto session = claims.find("session_id");
    // Only a string session_id is checked; tokens without it skip the check, and a missing sub is
    // passed as an empty string.
    if (session != claims.end() && session->is_string() &&
        !sessions_.open(lease.get(), session->get<std::string>(), claims.value("sub", std::string()))) {
      return jwt_refusal("PGRST301", "JWT session has ended; sign in again");
    }
    // The callback returns the answer's status to run_in_request_transaction.
    db::run_in_request_transaction(lease.get(), *caller.context, [&](PGconn* conn) {
      response = run_rest(conn, caller.context->role, request, subpath);
      return response.status;
    });
  } catch (const db::DbError& e) {
    common::log::warn("REST request " + request.method + " " + request.path + " failed: " + e.what());
    // SQLSTATE 53300 (too many connections) and 08006 (connection failure) become 503 PGRST000.
    if (e.sqlstate() == "53300" || e.sqlstate() == "08006") {
      return postgrest_error(503, "PGRST000", "Database connection unavailable");
    }
    // The SQLSTATE itself becomes the error code and the database message the text.
    return postgrest_error(status_for_sqlstate(e.sqlstate()), e.sqlstate(), e.what());
  }
  return response;
}

}  // namespace korvani::cloud::server
