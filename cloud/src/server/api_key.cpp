/*
 * Decides whether a request carries the publishable key, and builds the 401 answer when it does
 * not. The key is looked for in the apikey header, then the apikey query parameter, then the
 * bearer token. Each comparison goes through constant_time_equals.
 */
#include "server/api_key.hpp"

#include <sodium.h>

#include "common/url.hpp"

namespace korvani::cloud::server {

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Different lengths return at once; only equal-length contents go through sodium_memcmp.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view bearer_token(const Request& request) {
  const std::string_view authorization = request.header("authorization");
  if (authorization.size() < 7) return {};
  const std::string_view scheme = authorization.substr(0, 7);
  // Only these two exact spellings pass, so "BEARER x" or a tab after the scheme yields an empty
  // view.
  if (scheme != "Bearer " && scheme != "bearer ") return {};
  return authorization.substr(7);
}

ApiKeyCheck check_api_key(const Request& request, std::string_view publishable_key) {
  // A header that is present decides alone: a wrong value is invalid even if the query or bearer
  // holds the right key.
  if (const auto found = request.headers.find("apikey"); found != request.headers.end()) {
    return constant_time_equals(found->second, publishable_key) ? ApiKeyCheck::accepted
                                                                : ApiKeyCheck::invalid;
  }
  if (!request.query.empty()) {
    const auto params = common::parse_query(request.query);
    if (const auto found = params.find("apikey"); found != params.end()) {
      return constant_time_equals(found->second, publishable_key) ? ApiKeyCheck::accepted
                                                                  : ApiKeyCheck::invalid;
    }
  }
  const std::string_view bearer = bearer_token(request);
  // A bearer that does not match counts as missing, not invalid.
  if (!bearer.empty() && constant_time_equals(bearer, publishable_key)) return ApiKeyCheck::accepted;
  return ApiKeyCheck::missing;
}

Response api_key_refusal(ApiKeyCheck check) {
  if (check == ApiKeyCheck::invalid) {
    return json_response(401, {{"message", "Invalid API key"},
                               {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
  }
  return json_response(401, {{"message", "No API key found in request"},
                             {"hint", "No `apikey` request header or url param was found."}});
}

}  // namespace korvani::cloud::server
