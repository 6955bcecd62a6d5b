/*
 * Maps SQLite result codes to their symbolic names and turns a connection's last error into a
 * bridge::CommandError. sqlite_code_name searches the kNames table, then falls back to the primary
 * code, then to the bare number; sqlite_failure picks an error code from the start of SQLite's
 * message and attaches the code's name as the "sqliteCode" detail.
 */
#include "services/sql/sqlite_failure.hpp"

#include <string_view>

namespace korvani::sql {
namespace {

struct CodeName {
  int code;
  const char* name;
};

// Stringizes the macro argument, so each entry pairs a code's value with its own name.
#define KORVANI_SQLITE_CODE(code) \
  CodeName { code, #code }

// Extended codes first, so that a lookup by the full code finds the precise name.
constexpr CodeName kNames[] = {
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_CHECK),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_COMMITHOOK),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_DATATYPE),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_FOREIGNKEY),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_FUNCTION),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_NOTNULL),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_PINNED),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_PRIMARYKEY),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_ROWID),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_TRIGGER),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_UNIQUE),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT_VTAB),
    KORVANI_SQLITE_CODE(SQLITE_BUSY_RECOVERY),
    KORVANI_SQLITE_CODE(SQLITE_BUSY_SNAPSHOT),
    KORVANI_SQLITE_CODE(SQLITE_BUSY_TIMEOUT),
    KORVANI_SQLITE_CODE(SQLITE_LOCKED_SHAREDCACHE),
    KORVANI_SQLITE_CODE(SQLITE_READONLY_DBMOVED),
    KORVANI_SQLITE_CODE(SQLITE_READONLY_DIRECTORY),
    KORVANI_SQLITE_CODE(SQLITE_READONLY_RECOVERY),
    KORVANI_SQLITE_CODE(SQLITE_READONLY_ROLLBACK),
    KORVANI_SQLITE_CODE(SQLITE_ERROR_MISSING_COLLSEQ),
    KORVANI_SQLITE_CODE(SQLITE_ERROR_RETRY),
    KORVANI_SQLITE_CODE(SQLITE_CORRUPT_INDEX),
    KORVANI_SQLITE_CODE(SQLITE_CORRUPT_SEQUENCE),
    KORVANI_SQLITE_CODE(SQLITE_IOERR_READ),
    KORVANI_SQLITE_CODE(SQLITE_IOERR_WRITE),
    KORVANI_SQLITE_CODE(SQLITE_IOERR_FSYNC),
    KORVANI_SQLITE_CODE(SQLITE_IOERR_NOMEM),
    KORVANI_SQLITE_CODE(SQLITE_ERROR),
    KORVANI_SQLITE_CODE(SQLITE_INTERNAL),
    KORVANI_SQLITE_CODE(SQLITE_PERM),
    KORVANI_SQLITE_CODE(SQLITE_ABORT),
    KORVANI_SQLITE_CODE(SQLITE_BUSY),
    KORVANI_SQLITE_CODE(SQLITE_LOCKED),
    KORVANI_SQLITE_CODE(SQLITE_NOMEM),
    KORVANI_SQLITE_CODE(SQLITE_READONLY),
    KORVANI_SQLITE_CODE(SQLITE_INTERRUPT),
    KORVANI_SQLITE_CODE(SQLITE_IOERR),
    KORVANI_SQLITE_CODE(SQLITE_CORRUPT),
    KORVANI_SQLITE_CODE(SQLITE_NOTFOUND),
    KORVANI_SQLITE_CODE(SQLITE_FULL),
    KORVANI_SQLITE_CODE(SQLITE_CANTOPEN),
    KORVANI_SQLITE_CODE(SQLITE_PROTOCOL),
    KORVANI_SQLITE_CODE(SQLITE_EMPTY),
    KORVANI_SQLITE_CODE(SQLITE_SCHEMA),
    KORVANI_SQLITE_CODE(SQLITE_TOOBIG),
    KORVANI_SQLITE_CODE(SQLITE_CONSTRAINT),
    KORVANI_SQLITE_CODE(SQLITE_MISMATCH),
    KORVANI_SQLITE_CODE(SQLITE_MISUSE),
    KORVANI_SQLITE_CODE(SQLITE_NOLFS),
    KORVANI_SQLITE_CODE(SQLITE_AUTH),
    KORVANI_SQLITE_CODE(SQLITE_FORMAT),
    KORVANI_SQLITE_CODE(SQLITE_RANGE),
    KORVANI_SQLITE_CODE(SQLITE_NOTADB),
};

#undef KORVANI_SQLITE_CODE

// Linear search in table order; the first entry with an equal value wins.
const char* find_name(int code) {
  for (const auto& entry : kNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

}  // namespace

std::string sqlite_code_name(int code) {
  if (const char* name = find_name(code)) return name;
  // The low byte of an extended code is its primary code, so an extended code missing from the
  // table, such as SQLITE_IOERR_SHORT_READ, is named SQLITE_IOERR.
  if (const char* primary = find_name(code & 0xff)) return primary;
  // A code found by neither lookup is named by its number, e.g. "SQLITE_1234".
  return "SQLITE_" + std::to_string(code);
}

bridge::CommandError sqlite_failure(int extended_code, const std::string& message) {
  const std::string_view text = message;
  const char* code = codes::kSqliteError;
  // Prefix tests on the message; any other message keeps the generic sqlite_error code.
  if (text.starts_with("malformed JSON")) {
    code = codes::kInvalidJson;
  } else if (text.starts_with("duplicate column name")) {
    code = codes::kDuplicateColumn;
  }
  // The detail carries the full extended code's name, e.g. SQLITE_CONSTRAINT_UNIQUE, so the page
  // can tell apart kinds that share the generic code.
  return bridge::CommandError(message, code, {{"sqliteCode", sqlite_code_name(extended_code)}});
}

bridge::CommandError sqlite_failure(sqlite3* db) {
  // Reads the code and message of the connection's most recent call, so it must run before any
  // other call on the same connection.
  return sqlite_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace korvani::sql
