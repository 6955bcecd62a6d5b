/*
 * Reduces addresses to scheme, host and port, and decides from those which are the program's own
 * pages and which may be loaded. origin_of parses by hand. It takes the scheme up to the first
 * colon, then the authority after "//" up to the first path, query, fragment or backslash. It
 * drops any user information and splits off the host and optional port. OriginPolicy compares the
 * result with the app scheme and, when a development server address was given, with that server's
 * origin.
 */
#include "window/origin_policy.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "common/text.hpp"

namespace korvani::window {
namespace {

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

// "123" -> 123; anything else, or beyond the port range, -> nothing.
std::optional<int> parse_port(std::string_view text) {
  // More than five digits can never be a port, and this cap also keeps the loop below from
  // overflowing int.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  // "65536" passes the length check and is refused here.
  if (port > 65535) return std::nullopt;
  return port;
}

// Splits "host[:port]" or "[v6]:port" of an authority without user information.
std::optional<std::pair<std::string_view, std::string_view>> split_host_port(std::string_view hostport) {
  // A bracketed IPv6 host keeps its brackets: "[::1]:8080" gives "[::1]" and "8080". Anything
  // after "]" other than ":port" is malformed.
  if (hostport.starts_with('[')) {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    return std::pair{hostport.substr(0, close + 1), rest.empty() ? rest : rest.substr(1)};
  }
  // Without brackets the last colon splits off the port: "a:80" gives "a" and "80". "a:" gives an
  // empty port, which origin_of replaces with the scheme's default.
  const auto colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return std::pair{hostport, std::string_view{}};
  return std::pair{hostport.substr(0, colon), hostport.substr(colon + 1)};
}

}  // namespace

std::optional<Origin> origin_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || !is_scheme(uri.substr(0, colon))) return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // A backslash ends the authority too, as browsers read "http://a\b" as host "a".
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  const auto parts = split_host_port(authority);
  if (!parts) return std::nullopt;
  Origin origin{common::ascii_lower(uri.substr(0, colon)), common::ascii_lower(parts->first), -1};
  origin.port = default_port(origin.scheme);
  if (!parts->second.empty()) {
    const auto port = parse_port(parts->second);
    if (!port) return std::nullopt;
    origin.port = *port;
  }
  return origin;
}

// With no development address the start page stays kAppStartUrl and dev_origin_ stays empty, so
// only the app scheme counts as own.
OriginPolicy::OriginPolicy(std::string_view dev_server_url) : start_url_(kAppStartUrl) {
  if (dev_server_url.empty()) return;
  dev_origin_ = origin_of(dev_server_url);
  if (!dev_origin_ || (dev_origin_->scheme != "http" && dev_origin_->scheme != "https") ||
      dev_origin_->host.empty()) {
    throw std::invalid_argument("the development server address " + std::string(dev_server_url) +
                                " is not an http(s) address");
  }
  start_url_ = dev_server_url;
}

bool OriginPolicy::is_own_page(std::string_view uri) const {
  const auto origin = origin_of(uri);
  if (!origin) return false;
  // Under the app scheme any host and port count, so only the scheme is compared there.
  return origin->scheme == kAppScheme || (dev_origin_ && *origin == *dev_origin_);
}

bool OriginPolicy::may_load(std::string_view uri) const {
  if (is_own_page(uri)) return true;
  // Query and fragment are cut off first, so "about:blank#x" is admitted as well.
  const std::string_view document = uri.substr(0, uri.find_first_of("?#"));
  if (document == "about:blank" || document == "about:srcdoc") return true;
  // A blob: address carries the origin of the page that made it: "blob:korvani://app/<uuid>".
  constexpr std::string_view kBlob = "blob:";
  return uri.size() > kBlob.size() && common::ascii_lower(uri.substr(0, kBlob.size())) == kBlob &&
         is_own_page(uri.substr(kBlob.size()));
}

}  // namespace korvani::window
