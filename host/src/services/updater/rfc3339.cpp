/*
 * Validates RFC 3339 date-times by fixed positions: the date in characters 0 to 9, the separator
 * at 10 and the time in 11 to 18. An optional fraction follows, then an offset that must end the
 * string. The checks are calendar-aware, including month lengths and leap years.
 */
#include "services/updater/rfc3339.hpp"

namespace korvani::updater {
namespace {

// Reads `count` digits at `pos` into `out`; false when any is not a digit.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  // Checking the bounds first means the loop never reads past the end.
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12; valid_date's short-circuiting test makes sure of that before this
  // runs.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool valid_date(std::string_view s) {
  int year = 0, month = 0, day = 0;
  // Reading s[4] and s[7] directly is within bounds because the caller has already required at
  // least 20 characters.
  if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day)) {
    return false;
  }
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool valid_time(std::string_view s, std::size_t pos) {
  int hour = 0, minute = 0, second = 0;
  // The pos + 2 and pos + 5 tests guard the colon reads when the string is short.
  if (!digits(s, pos, 2, hour) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
      !digits(s, pos + 3, 2, minute) || pos + 5 >= s.size() || s[pos + 5] != ':' ||
      !digits(s, pos + 6, 2, second)) {
    return false;
  }
  // 60 admits a leap second.
  return hour <= 23 && minute <= 59 && second <= 60;
}

bool valid_offset(std::string_view offset) {
  // Otherwise the offset must be exactly six characters such as "+02:00", so "+0200" or "+02:00x"
  // fail.
  if (offset == "Z" || offset == "z") return true;
  int hour = 0, minute = 0;
  return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && digits(offset, 1, 2, hour) &&
         offset[3] == ':' && digits(offset, 4, 2, minute) && hour <= 23 && minute <= 59;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS is 19 characters; an offset of at least one follows.
  if (s.size() < 20 || !valid_date(s)) return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!valid_time(s, 11)) return false;
  // Index 19 follows the seconds, where either a fraction or the offset begins.
  std::size_t pos = 19;
  if (s[pos] == '.') {
    const std::size_t first = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A dot needs at least one digit, so "12:00:00.Z" fails.
    if (pos == first) return false;
  }
  return valid_offset(s.substr(pos));
}

}  // namespace korvani::updater
