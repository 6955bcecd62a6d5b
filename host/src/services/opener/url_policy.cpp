/*
 * Accepts an address of 1 to 8192 bytes, with no blank or control bytes, whose scheme after
 * ascii_lower is http, https, mailto or tel.
 */
#include "services/opener/url_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "common/text.hpp"

namespace korvani::opener {

bool is_allowed_url(std::string_view url) {
  // Control characters and blanks have no place in an address handed to another program.
  if (url.empty() || url.size() > 8192) return false;
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = common::ascii_lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    return rest.size() > 2 && rest.substr(0, 2) == "//";
  }
  // A bare "mailto:" or "tel:" is refused.
  return (scheme == "mailto" || scheme == "tel") && !rest.empty();
}

}  // namespace korvani::opener
