#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/sql/connection.hpp"
#include "services/sql/connection_string.hpp"

namespace korvani::sql {

struct PoolOptions {
  std::size_t size = 4;
  std::chrono::milliseconds busy_timeout{5000};
  // How long a statement waits for a free connection before it fails, so that a connection
  // that never comes back (a stuck statement) shows up as an error instead of a hang.
  std::chrono::milliseconds wait_limit{30000};
};

// The connections of one loaded database. A statement borrows a free connection or
// waits for one. Idle connections are handed out in turn, oldest first.
//
// Connection settings (see connection_setting.hpp) sent on one connection are remembered
// and applied to every other connection before it runs its next statement.
class ConnectionPool {
 public:
  class Lease;

  // Opens all connections; throws bridge::CommandError when the database cannot be opened.
  // An in-memory database gets a single connection, since each connection would see its own.
  ConnectionPool(std::string name, const DatabaseLocation& location, PoolOptions options);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Waits for a free connection and brings its settings up to date. Throws
  // bridge::CommandError when the pool is closed, no connection came free within the wait
  // limit, or a remembered setting fails.
  Lease acquire();

  // Records `sql` as the value of connection setting `key` (replacing an earlier value)
  // after it ran on `lease`'s connection, then updates that connection with any settings
  // other threads recorded meanwhile.
  void remember_setting(const std::string& key, std::string sql, Lease& lease);

  // Closes idle connections now and borrowed ones when they come back; waiting and later
  // statements fail with "database <name> is not loaded".
  void close();

  // One writer of this database at a time: a write waits here and starts as soon as the one
  // before it ends, where on SQLite's write lock it would sleep in growing steps (up to 100 ms)
  // and try again long after the lock came free. Take the turn before the connection, so that
  // waiting writers leave the connections to readers. Throws bridge::CommandError when no turn
  // came within the wait limit.
  std::unique_lock<std::timed_mutex> writer_turn();

 private:
  struct Settings {
    std::uint64_t version = 0;
    std::vector<std::pair<std::string, std::string>> statements;  // key → SQL, in first-set order
  };

  void give_back(std::unique_ptr<Connection> connection);
  void bring_up_to_date(Connection& connection);
  [[noreturn]] void throw_not_loaded() const;

  const std::string name_;
  const std::chrono::milliseconds wait_limit_;
  std::mutex mutex_;
  std::timed_mutex writer_;
  std::condition_variable available_;
  std::deque<std::unique_ptr<Connection>> idle_;
  Settings settings_;
  bool closed_ = false;
};

// A borrowed connection; returns it to its pool when destroyed.
class ConnectionPool::Lease {
 public:
  Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
      : pool_(&pool), connection_(std::move(connection)) {}
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (connection_) pool_->give_back(std::move(connection_));
  }

  Connection& connection() { return *connection_; }

 private:
  ConnectionPool* pool_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace korvani::sql
