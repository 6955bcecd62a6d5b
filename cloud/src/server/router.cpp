/*
 * Each request passes through a fixed sequence. OPTIONS goes straight to the CORS preflight
 * answer. Any other request has its body's nesting depth checked. dispatch then calls the first
 * route, in the order added, whose prefix matches on a segment boundary, checking the publishable
 * key only when that route asks for it. Everything except the preflight, including the 400 and 500
 * answers, gets CORS headers from decorate.
 */
#include "server/router.hpp"

#include <exception>

#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "server/api_key.hpp"

namespace korvani::cloud::server {
namespace {

constexpr const char* kTooDeep = "The request body is nested too deeply";

}  // namespace

Router::Router(std::string publishable_key, CorsPolicy cors)
    : publishable_key_(std::move(publishable_key)), cors_(std::move(cors)) {}

void Router::add(std::string prefix, RouteHandler handler, bool needs_api_key) {
  routes_.push_back(Route{std::move(prefix), std::move(handler), needs_api_key});
}

void Router::set_fallback(RouteHandler handler) { fallback_ = std::move(handler); }

Response Router::handle(const Request& request) const {
  // Returned before the try block, so neither the depth check nor decorate applies to a preflight.
  if (request.method == "OPTIONS") return cors_.preflight(request);
  Response response;
  try {
    // Handlers copy and print parsed bodies, both recursively; one deep enough to exhaust the
    // stack is refused here, for every route alike, before anything parses it.
    if (!common::json_depth_within(request.body)) {
      common::log::warn("refused a body nested too deeply in " + request.method + " " + request.path +
                        " from " + request.client_address);
      response = json_response(
          400, {{"code", 400}, {"error_code", "bad_json"}, {"msg", kTooDeep}, {"message", kTooDeep}});
    } else {
      response = dispatch(request);
    }
  } catch (const std::exception& e) {
    common::log::error("unhandled failure in " + request.method + " " + request.path + ": " + e.what());
    response = json_response(500, {{"message", "Internal server error"}});
  }
  cors_.decorate(request, response);
  return response;
}

Response Router::dispatch(const Request& request) const {
  // First match wins, so a route added earlier for "/api" takes "/api/v2/x" even if a "/api/v2"
  // route is added later.
  for (const auto& route : routes_) {
    const std::string_view path = request.path;
    if (!path.starts_with(route.prefix)) continue;
    std::string_view rest = path.substr(route.prefix.size());
    // With prefix "/auth/v1", path "/auth/v1token" leaves "token" and is skipped. "/auth/v1/token"
    // gives subpath "token", and "/auth/v1" gives an empty subpath.
    if (!rest.empty() && rest.front() != '/') continue;
    if (!rest.empty()) rest.remove_prefix(1);
    if (route.needs_api_key) {
      const ApiKeyCheck check = check_api_key(request, publishable_key_);
      // A refused key answers at once; it never falls through to later routes or the fallback.
      if (check != ApiKeyCheck::accepted) return api_key_refusal(check);
    }
    return route.handler(request, rest);
  }
  if (fallback_) return fallback_(request, request.path);
  return json_response(404, {{"message", "no Route matched with those values"}});
}

}  // namespace korvani::cloud::server
