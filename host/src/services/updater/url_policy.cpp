/*
 * Decides whether an updater address may be fetched by parsing it with libcurl's URL API and
 * checking its scheme and host. https is always accepted, http only for a loopback host, and every
 * other scheme is refused with a readable reason.
 */
#include "services/updater/url_policy.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/text.hpp"

namespace korvani::updater {
namespace {

// These deleters let unique_ptr release curl's URL handle and strings on every return path.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

// Nothing when curl cannot provide the part, for example a URL without a host.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(raw);
}

bool is_loopback_host(const std::string& host) {
  // The host arrives lowercased; IPv6 loopback is matched in its bracketed form.
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

std::optional<std::string> refuse_url(std::string_view text) {
  const std::string display(text);
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return "out of memory while reading the address " + display;
  // Only absolute addresses with an explicit scheme are taken.
  if (curl_url_set(url.get(), CURLUPART_URL, display.c_str(), 0) != CURLUE_OK) {
    return "the address " + display + " is not a valid URL";
  }
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return "the address " + display + " has no host";
  const auto s = common::ascii_lower(*scheme);
  if (s == "https") return std::nullopt;
  if (s == "http") {
    if (is_loopback_host(common::ascii_lower(*host))) return std::nullopt;
    return "the address " + display + " must use https";
  }
  return "the address " + display + " must use https";
}

}  // namespace korvani::updater
