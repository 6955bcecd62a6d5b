/*
 * Parses and orders semantic versions for update checks. parse_version strips a leading v, takes
 * build metadata after the first '+', then pre-release identifiers after the first remaining '-',
 * and requires exactly three numeric core parts; every failure throws UpdateError through fail.
 * Version's ordering compares the core numbers, then the pre-release identifiers one by one.
 * is_newer parses both strings, so an unparsable feed or app version throws rather than counting
 * as older.
 */
#include "services/updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "services/updater/update_error.hpp"

namespace korvani::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// Empty pieces are kept: "1..2" gives {"1", "", "2"} and "" gives {""}, so an empty identifier
// reaches the checks and fails them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

[[noreturn]] void fail(std::string_view text, std::string_view why) {
  throw UpdateError("invalid version \"" + std::string(text) + "\": " + std::string(why));
}

// A numeric component: digits without a leading zero that fit in 64 bits.
std::uint64_t parse_number(std::string_view original, std::string_view part) {
  if (!is_digits(part)) fail(original, "expected MAJOR.MINOR.PATCH numbers");
  // "0" passes but "01" does not.
  if (part.size() > 1 && part[0] == '0') fail(original, "numbers must not have leading zeros");
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars reports overflow: "18446744073709551616" (2^64) fails here.
  if (ec != std::errc() || end != part.data() + part.size()) fail(original, "number is too large");
  return value;
}

// Numeric identifiers rank below alphanumeric ones ("1" < "alpha"); other identifiers compare by
// ASCII bytes, so "Beta" < "alpha".
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Numeric identifiers have no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths and no leading zeros, byte order is numeric order: "12" < "19".
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (prerelease.empty() != other.prerelease.empty()) {
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto common = std::min(prerelease.size(), other.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifiers(prerelease[i], other.prerelease[i]); c != 0) return c;
  }
  // When all shared identifiers match, the shorter list ranks lower: 1.0.0-alpha < 1.0.0-alpha.1.
  return prerelease.size() <=> other.prerelease.size();
}

Version parse_version(std::string_view text) {
  std::string_view rest = text;
  // Only one prefix letter is dropped, so "vv1.0.0" fails as not numeric.
  if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);

  Version v;
  // '+' is split off first, so a '-' inside build metadata such as "1.0.0+build-5" is not read as
  // a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (auto id : split(build, '.')) {
      if (!is_identifier(id)) fail(text, "malformed build metadata");
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first '-' splits; identifiers may contain '-', so "1.0.0-rc-1" has the one identifier
  // "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(id)) fail(text, "malformed pre-release");
      if (is_digits(id) && id.size() > 1 && id[0] == '0')
        fail(text, "pre-release numbers must not have leading zeros");
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) fail(text, "expected MAJOR.MINOR.PATCH");
  v.major = parse_number(text, core[0]);
  v.minor = parse_number(text, core[1]);
  v.patch = parse_number(text, core[2]);
  return v;
}

bool is_newer(std::string_view candidate, std::string_view current) {
  return parse_version(candidate) > parse_version(current);
}

}  // namespace korvani::updater
