/*
 * Checks the bearer token on a request and whether an Origin belongs to a loopback page.
 */
#include "serve/request_checks.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace korvani::serve {

bool bearer_token_matches(std::string_view authorization, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  // An empty configured token matches nothing, so a server without a token refuses every call.
  if (token.empty() || !authorization.starts_with(kScheme)) return false;
  const std::string_view presented = authorization.substr(kScheme.size());
  // Only the length leaks through timing, never the content.
  if (presented.size() != token.size()) return false;
  return sodium_memcmp(presented.data(), token.data(), token.size()) == 0;
}

bool is_loopback_origin(std::string_view origin) {
  constexpr std::array<std::string_view, 3> kHosts = {"http://localhost", "http://127.0.0.1", "http://[::1]"};
  for (std::string_view host : kHosts) {
    if (!origin.starts_with(host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    return !rest.empty() && rest.size() <= 5 &&
           std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  }
  return false;
}

}  // namespace korvani::serve
