/*
 * Turns the raw query string into decoded key/value pairs. parse_query_string splits on '&' and on
 * the first '=' before anything is decoded, so an escaped "%26" or "%3D" stays inside its value;
 * percent_decode then expands escapes and '+' and rejects NUL bytes, after which valid_utf8 checks
 * the whole decoded text.
 */
#include "rest/parse_query_string.hpp"

#include <cstdint>

#include "common/url.hpp"
#include "rest/api_error.hpp"
#include "rest/limits.hpp"

namespace korvani::cloud::rest {
namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte fixes the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four; a stray
    // continuation byte 10xxxxxx or a 11111xxx byte fails.
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is rejected.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: "%C0%AF" builds 0x00 << 6 | 0x2F = 0x2F, below 0x80, so
    // it fails; F4 90 80 80 builds 0x110000, above 0x10FFFF.
    const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Decoding is one pass, so "%2B" yields a literal '+' rather than a blank.
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // The bounds checks keep a trailing "%" or "%4" from reading past the end; both count as
      // invalid.
      const int high = i + 1 < text.size() ? common::hex_digit_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? common::hex_digit_value(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        throw ApiException(errors::invalid_request("Invalid percent-encoding in the query string"));
      }
      // "%2C" gives 2 * 16 + 12 = 44, the ','; i += 2 plus the loop step skips all three
      // characters.
      const char decoded = static_cast<char>(high * 16 + low);
      if (decoded == '\0') throw ApiException(errors::invalid_request("NUL byte in the query string"));
      out += decoded;
      i += 2;
    } else {
      if (c == '\0') throw ApiException(errors::invalid_request("NUL byte in the query string"));
      out += c;
    }
  }
  // Checked after decoding, so a character spread over several escapes such as "%C3%A9" is judged
  // as a whole.
  if (!valid_utf8(out)) throw ApiException(errors::invalid_request("The query string is not valid UTF-8"));
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_query_string(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty parts are skipped before the count check, so "a=1&&b=2" uses two of the
    // kMaxQueryParameters slots.
    if (part.empty()) continue;
    if (pairs.size() >= limits::kMaxQueryParameters) {
      throw ApiException(errors::too_complex("More than " + std::to_string(limits::kMaxQueryParameters) +
                                             " query parameters"));
    }
    // Only the first '=' splits: "id=eq.a=b" gives key id and value "eq.a=b".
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
