/*
 * Decides whether a redirect target lies under one of the configured bases, and builds the URLs
 * that mail links carry. The constructor parses the allowed addresses and the site URL into
 * scheme, host, port and path with libcurl's URL API, silently dropping any that do not parse.
 * allows() parses the candidate the same way and compares it field by field. resolve() falls back
 * to the site URL. with_fragment and with_query_param cut off any fragment before appending
 * parameters.
 */
#include "auth/redirect_policy.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "common/text.hpp"
#include "common/url.hpp"

namespace korvani::cloud::auth {
namespace {

struct ParsedUrl {
  std::string scheme, host, port, path;
  bool has_credentials = false;
};

// Gives nothing when libcurl cannot supply the part, so an absent part differs from an empty one;
// the text libcurl allocates is copied and then freed here.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, flags) != CURLUE_OK) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::optional<ParsedUrl> parse(std::string_view url) {
  const std::string text(url);
  CURLU* handle = curl_url();
  std::optional<ParsedUrl> parsed;
  if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    const auto scheme = url_part(handle, CURLUPART_SCHEME);
    const auto host = url_part(handle, CURLUPART_HOST);
    const auto port = url_part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const auto path = url_part(handle, CURLUPART_PATH);
    if (scheme && host && port && (*scheme == "http" || *scheme == "https")) {
      parsed = ParsedUrl{common::ascii_lower(*scheme), common::ascii_lower(*host), *port, path.value_or("/"),
                         false};
      parsed->has_credentials = url_part(handle, CURLUPART_USER).has_value();
    }
  }
  curl_url_cleanup(handle);
  return parsed;
}

// "/app" covers "/app", "/app/" and "/app/x" but not "/application".
bool path_within(const std::string& path, const std::string& base) {
  if (base.empty() || base == "/") return true;
  if (!path.starts_with(base)) return false;
  // Base "/app": for path "/app/x", path[4] is '/' and it matches; for "/application", path[4] is
  // 'l' and it does not. Base "/app/" matches "/app/x" through its trailing slash.
  return path.size() == base.size() || base.back() == '/' || path[base.size()] == '/';
}

}  // namespace

RedirectPolicy::RedirectPolicy(std::string site_url, std::vector<std::string> allowed)
    : site_url_(std::move(site_url)) {
  // The site URL is always added as a base, so the fallback of resolve() is itself allowed
  // whenever it parses.
  allowed.push_back(site_url_);
  for (const auto& url : allowed) {
    if (const auto parsed = parse(url))
      bases_.push_back(Base{parsed->scheme, parsed->host, parsed->port, parsed->path});
  }
}

bool RedirectPolicy::allows(std::string_view url) const {
  const auto parsed = parse(url);
  // A URL with credentials is refused even when its scheme, host, port and path match a base.
  if (!parsed || parsed->has_credentials) return false;
  return std::any_of(bases_.begin(), bases_.end(), [&](const Base& base) {
    return parsed->scheme == base.scheme && parsed->host == base.host && parsed->port == base.port &&
           path_within(parsed->path, base.path);
  });
}

std::string RedirectPolicy::resolve(std::string_view requested) const {
  // An empty request goes straight to the site URL without being parsed.
  if (!requested.empty() && allows(requested)) return std::string(requested);
  return site_url_;
}

std::string with_fragment(std::string_view url,
                          const std::vector<std::pair<std::string, std::string>>& params) {
  const std::string_view base = url.substr(0, url.find('#'));
  return std::string(base) + "#" + common::build_query(params);
}

std::string with_query_param(std::string_view url, const std::string& name, const std::string& value) {
  const std::string_view base = url.substr(0, url.find('#'));
  const char separator = base.find('?') == std::string_view::npos ? '?' : '&';
  return std::string(base) + separator + common::build_query({{name, value}});
}

}  // namespace korvani::cloud::auth
