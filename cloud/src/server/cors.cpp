/*
 * Decides which browser origins get CORS headers and adds them. The constructor normalises the
 * configured origins once through origin_of. allows compares the request's Origin, lower-cased,
 * against that list, or accepts plain-http loopback origins when that is enabled. decorate always
 * adds Vary and, for an allowed origin, the allow and expose headers. preflight builds a 204 that
 * carries the method, header and max-age grants only for an allowed origin.
 */
#include "server/cors.hpp"

#include <algorithm>
#include <cctype>

#include "common/text.hpp"

namespace korvani::cloud::server {
namespace {

// Headers sent by supabase-js and its REST, auth and realtime clients.
constexpr const char* kAllowedHeaders =
    "apikey, authorization, x-client-info, content-type, prefer, range, accept, accept-profile, "
    "content-profile, x-supabase-api-version, x-retry-count, traceparent, tracestate, baggage";
constexpr const char* kAllowedMethods = "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS";
constexpr const char* kExposedHeaders =
    "Content-Range, Content-Location, Location, X-Supabase-Api-Version, Retry-After";

bool is_loopback_origin(std::string_view origin) {
  for (std::string_view host : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
    if (!origin.starts_with(host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    rest.remove_prefix(1);
    return std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  }
  return false;
}

}  // namespace

std::string origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::size_t host_start = scheme_end + 3;
  const std::size_t host_end = url.find_first_of("/?#", host_start);
  const std::string_view authority = url.substr(host_start, host_end - host_start);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  return common::ascii_lower(url.substr(0, host_start)) + common::ascii_lower(authority);
}

CorsPolicy::CorsPolicy(std::vector<std::string> origins, bool allow_loopback)
    : allow_loopback_(allow_loopback) {
  for (const auto& origin : origins) {
    std::string normalized = origin_of(origin);
    // Configured entries that do not parse are dropped without notice.
    if (!normalized.empty()) origins_.push_back(std::move(normalized));
  }
}

bool CorsPolicy::allows(std::string_view origin) const {
  if (origin.empty()) return false;
  if (allow_loopback_ && is_loopback_origin(origin)) return true;
  // Matches only exact normalised strings, so a trailing path or slash in the Origin never
  // matches.
  return std::find(origins_.begin(), origins_.end(), common::ascii_lower(origin)) != origins_.end();
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  const std::string_view origin = request.header("origin");
  if (origin.empty()) return;
  // The answer depends on the origin even when it is refused, so caches must keep them apart.
  response.set_header("Vary", "Origin");
  if (!allows(origin)) return;
  // Echoes the origin as the client sent it, not the lower-cased form.
  response.set_header("Access-Control-Allow-Origin", std::string(origin));
  response.set_header("Access-Control-Expose-Headers", kExposedHeaders);
}

Response CorsPolicy::preflight(const Request& request) const {
  Response response = empty_response(204);
  // A refused origin gets a bare 204 with no CORS headers. decorate checks allows again and adds
  // Vary.
  if (allows(request.header("origin"))) {
    decorate(request, response);
    response.set_header("Access-Control-Allow-Methods", kAllowedMethods);
    response.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
    // 86400 seconds, one day.
    response.set_header("Access-Control-Max-Age", "86400");
  }
  return response;
}

}  // namespace korvani::cloud::server
