#include "services/sql/connection.hpp"

#include <string>

#include "bridge/command_error.hpp"
#include "common/log.hpp"

namespace korvani::sql {

using bridge::CommandError;

// Statements come from the page, and the page must not reach files outside the data folder:
// ATTACH (which VACUUM INTO uses too) opens or creates any file, DETACH serves only ATTACH, and
// an extension runs native code. Plain VACUUM attaches a nameless temporary database, which
// stays allowed.
int authorize_statement(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
      return first != nullptr && *first == '\0' ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return second != nullptr && sqlite3_stricmp(second, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

std::unique_ptr<Connection> Connection::open(const DatabaseLocation& location,
                                             std::chrono::milliseconds busy_timeout) {
  std::string path = location.in_memory ? ":memory:" : location.file.string();
  sqlite3* db = nullptr;
  // NOFOLLOW: a symbolic link put where the database file belongs must not lead elsewhere.
  int rc = sqlite3_open_v2(
      path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw CommandError("could not open the database " + path + ": " + reason);
  }
  sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  if (sqlite3_set_authorizer(db, authorize_statement, nullptr) != SQLITE_OK) {
    std::string reason = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throw CommandError("could not open the database " + path + ": " + reason);
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  if (sqlite3_close_v2(db_) != SQLITE_OK) {
    common::log::error(std::string("[sql] closing a connection failed: ") + sqlite3_errmsg(db_));
  }
}

void Connection::check_readable() const {
  // Opening is lazy; reading the schema is what finds a file that is not a database.
  int rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    throw CommandError(std::string("could not open the database ") + sqlite3_db_filename(db_, "main") + ": " +
                       sqlite3_errmsg(db_));
  }
}

void Connection::run(const char* sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw CommandError(message);
  }
}

}  // namespace korvani::sql
