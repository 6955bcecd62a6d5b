#include "rest/parse_query_string.hpp"

#include "rest/api_error.hpp"
#include "rest/limits.hpp"

namespace korvani::cloud::rest {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        throw ApiException(errors::invalid_request("Invalid percent-encoding in the query string"));
      }
      const char decoded = static_cast<char>(high * 16 + low);
      if (decoded == '\0') throw ApiException(errors::invalid_request("NUL byte in the query string"));
      out += decoded;
      i += 2;
    } else {
      if (c == '\0') throw ApiException(errors::invalid_request("NUL byte in the query string"));
      out += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_query_string(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    if (pairs.size() >= limits::kMaxQueryParameters) {
      throw ApiException(errors::too_complex("More than " + std::to_string(limits::kMaxQueryParameters) +
                                             " query parameters"));
    }
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(percent_decode(part), "");
    } else {
      pairs.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
    }
  }
  return pairs;
}

}  // namespace korvani::cloud::rest
