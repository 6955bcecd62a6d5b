/*
 * Converts between the page's JSON values and SQLite values. bind_value binds a JSON value to a
 * placeholder according to its JSON type, turning integral floats into INTEGER and arrays or
 * objects into their JSON text; column_value reads a column back according to its storage class,
 * replacing bytes that are not UTF-8 and non-finite floats so that the answer can be sent as JSON.
 */
#include "services/sql/value_mapping.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace korvani::sql {
namespace {

// 2^63 as a double; every double in [-2^63, 2^63) converts to int64 exactly when integral.
constexpr double kTwoPow63 = 9223372036854775808.0;

// SQLITE_TRANSIENT makes SQLite copy the text, which matters when the text is a temporary such as
// value.dump().
int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  // Explicit length: JSON strings may contain NUL characters.
  return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int bind_float(sqlite3_stmt* stmt, int index, double value) {
  // The page's JSON cannot tell 3 from 3.0, so an integral value is an INTEGER.
  if (std::isfinite(value) && std::trunc(value) == value && value >= -kTwoPow63 && value < kTwoPow63) {
    // Reached, e.g., for 3.0, which binds as INTEGER 3; 3.5, NaN and 1e19 (not below 2^63) bind as
    // REAL.
    return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value));
  }
  return sqlite3_bind_double(stmt, index, value);
}

int bind_unsigned(sqlite3_stmt* stmt, int index, std::uint64_t value) {
  // Values up to the int64 maximum stay INTEGER; larger ones such as 2^64-1 become REAL and lose
  // precision.
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())) {
    return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value));
  }
  return sqlite3_bind_double(stmt, index, static_cast<double>(value));
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is malformed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) min_second = 0xA0;  // overlong
    if (lead == 0xED) max_second = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;  // overlong
    if (lead == 0xF4) max_second = 0x8F;  // above U+10FFFF
  } else {
    // Refuses continuation bytes 0x80-0xBF as a lead, the overlong leads 0xC0 and 0xC1, and every
    // lead from 0xF5 up.
    return 0;
  }
  // A sequence cut off by the end of the text is malformed.
  if (pos + length > s.size()) return 0;
  // Only the second byte has a narrowed range; later bytes just need the 10xxxxxx form.
  if (byte(pos + 1) < min_second || byte(pos + 1) > max_second) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// TEXT written by other programs may hold bytes that are not UTF-8; the answer to the
// page must be valid JSON, so such bytes become U+FFFD instead of failing the whole result.
std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    if (std::size_t length = utf8_sequence_length(s, pos)) {
      out.append(s.substr(pos, length));
      pos += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Only one byte is replaced before scanning again, so a truncated "\xE2\x82" at the end
      // becomes two U+FFFD.
      ++pos;
    }
  }
  return out;
}

json text_column(sqlite3_stmt* stmt, int column) {
  // column_text is called before column_bytes, so the size counts the value's text form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  if (text == nullptr) return std::string();
  return valid_utf8(std::string_view(text, size));
}

json blob_column(sqlite3_stmt* stmt, int column) {
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  json array = json::array();
  // Each byte becomes a number 0-255; an empty blob gives [] without reading the pointer.
  for (std::size_t i = 0; i < size; ++i) array.push_back(bytes[i]);
  return array;
}

}  // namespace

int bind_value(sqlite3_stmt* stmt, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return sqlite3_bind_null(stmt, index);
    case json::value_t::boolean:
      return sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return bind_unsigned(stmt, index, value.get<std::uint64_t>());
    case json::value_t::number_float:
      return bind_float(stmt, index, value.get<double>());
    case json::value_t::string:
      return bind_text(stmt, index, value.get_ref<const std::string&>());
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary:
      // Arrays, objects and binary values are stored as their JSON text.
      return bind_text(stmt, index, value.dump());
  }
  return sqlite3_bind_null(stmt, index);
}

json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(stmt, column);
      // JSON has no NaN or infinity, so such values come back as null.
      return std::isfinite(value) ? json(value) : json(nullptr);
    }
    case SQLITE_TEXT:
      return text_column(stmt, column);
    case SQLITE_BLOB:
      return blob_column(stmt, column);
    default:
      // SQLITE_NULL, and any other class, maps to null.
      return nullptr;
  }
}

}  // namespace korvani::sql
