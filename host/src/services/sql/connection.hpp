#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "services/sql/connection_string.hpp"

namespace korvani::sql {

// The authorizer every connection runs its statements under; whoever installs another for a
// while must consult this one from it and put it back afterwards.
int authorize_statement(void* data, int action, const char* first, const char* second, const char* database,
                        const char* trigger);

// One open SQLite connection. Opened without SQLite's own mutex: the pool hands a
// connection to one thread at a time.
class Connection {
 public:
  // Opens (creating the file when missing) and sets the busy timeout, so that a writer
  // waits for another connection's write to finish instead of failing with "database is locked".
  // Throws bridge::CommandError.
  static std::unique_ptr<Connection> open(const DatabaseLocation& location,
                                          std::chrono::milliseconds busy_timeout);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  // Throws bridge::CommandError when the file is not a readable SQLite database.
  void check_readable() const;

  // Runs SQL without results (settings, ROLLBACK). Throws bridge::CommandError.
  void run(const char* sql) const;

  // Which version of the pool's connection settings this connection has applied.
  std::uint64_t settings_version = 0;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace korvani::sql
