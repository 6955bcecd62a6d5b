/*
 * Checks that text is a plausible mailbox and returns it in canonical form. normalize_email trims
 * surrounding whitespace, lower-cases the ASCII text and requires exactly one '@'. It then passes
 * the part before it to valid_local_part and the part after it to valid_domain, and any failed
 * check yields nothing.
 */
#include "auth/email_address.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/text.hpp"

namespace korvani::cloud::auth {
namespace {

// The local part is 1 to 64 characters of letters, digits or the listed specials, with no dot at
// either end and no doubled dot; "a..b" fails on the ".." search.
bool valid_local_part(std::string_view local) {
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
  if (local.find("..") != std::string_view::npos) return false;
  constexpr std::string_view kSpecials = "!#$%&'*+/=?^_`{|}~.-";
  return std::all_of(local.begin(), local.end(), [&](unsigned char c) {
    return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A domain needs at least one dot. The loop walks the labels between dots; each must be 1 to 63
// letters, digits or hyphens, with no hyphen at either end. "shop.example." fails on the empty
// label after the last dot.
bool valid_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253 || domain.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= domain.size()) {
    const std::size_t dot = domain.find('.', start);
    // For the last label `dot` is npos, so substr runs to the end of the domain.
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> normalize_email(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // The length limit applies after trimming, so surrounding blanks do not count toward the 254.
  if (text.size() > 254) return std::nullopt;
  std::string email = common::ascii_lower(text);
  const std::size_t at = email.find('@');
  if (at == std::string::npos || email.find('@', at + 1) != std::string::npos) return std::nullopt;
  if (!valid_local_part(std::string_view(email).substr(0, at)) ||
      !valid_domain(std::string_view(email).substr(at + 1))) {
    return std::nullopt;
  }
  return email;
}

}  // namespace korvani::cloud::auth
