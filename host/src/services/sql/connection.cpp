#include "services/sql/connection.hpp"

#include <iostream>
#include <string>

#include "bridge/command_error.hpp"

namespace korvani::sql {

using bridge::CommandError;

std::unique_ptr<Connection> Connection::open(const DatabaseLocation& location,
                                             std::chrono::milliseconds busy_timeout) {
  std::string path = location.in_memory ? ":memory:" : location.file.string();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw CommandError("could not open the database " + path + ": " + reason);
  }
  sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  if (sqlite3_close_v2(db_) != SQLITE_OK) {
    std::cerr << "[sql] closing a connection failed: " << sqlite3_errmsg(db_) << '\n';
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
