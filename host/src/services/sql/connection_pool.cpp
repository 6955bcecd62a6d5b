/*
 * Manages a fixed set of SQLite connections for one database in a mutex-guarded idle queue with a
 * condition variable. acquire waits up to the wait limit for an idle connection and wraps it in a
 * Lease that calls give_back when destroyed. It also replays the remembered settings whenever that
 * connection's settings_version lags. remember_setting bumps the shared version so every other
 * connection catches up on its next acquire, and close drops the idle connections and makes later
 * acquires fail.
 */
#include "services/sql/connection_pool.hpp"

#include <algorithm>
#include <string>

#include "bridge/command_error.hpp"

namespace korvani::sql {

using bridge::CommandError;

ConnectionPool::ConnectionPool(std::string name, const DatabaseLocation& location, PoolOptions options)
    : name_(std::move(name)), wait_limit_(options.wait_limit) {
  // An in-memory database gets one connection, and a size of 0 becomes 1, so front() below always
  // has a connection to check.
  std::size_t size = location.in_memory ? 1 : std::max<std::size_t>(options.size, 1);
  for (std::size_t i = 0; i < size; ++i) {
    idle_.push_back(Connection::open(location, options.busy_timeout));
  }
  idle_.front()->check_readable();
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_ptr<Connection> connection;
  {
    std::unique_lock lock(mutex_);
    // The predicate also wakes on close, so a waiter fails with "not loaded" instead of running
    // out the wait limit.
    if (!available_.wait_for(lock, wait_limit_, [this] { return closed_ || !idle_.empty(); })) {
      throw CommandError("database " + name_ + " is busy: no connection came free within " +
                         std::to_string(wait_limit_.count()) + " ms");
    }
    if (closed_) throw_not_loaded();
    connection = std::move(idle_.front());
    idle_.pop_front();
  }
  Lease lease(*this, std::move(connection));
  // This runs outside the lock; if it throws, the lease is destroyed and the connection goes back
  // to the pool.
  bring_up_to_date(lease.connection());
  return lease;
}

std::unique_lock<std::timed_mutex> ConnectionPool::writer_turn() {
  std::unique_lock turn(writer_, wait_limit_);
  if (!turn.owns_lock()) {
    throw CommandError("database " + name_ + " is busy: no write came to an end within " +
                       std::to_string(wait_limit_.count()) + " ms");
  }
  return turn;
}

void ConnectionPool::remember_setting(const std::string& key, std::string sql, Lease& lease) {
  {
    std::lock_guard lock(mutex_);
    auto& statements = settings_.statements;
    auto found = std::find_if(statements.begin(), statements.end(),
                              [&](const auto& setting) { return setting.first == key; });
    if (found != statements.end()) {
      found->second = std::move(sql);
    } else {
      statements.emplace_back(key, std::move(sql));
    }
    ++settings_.version;
  }
  bring_up_to_date(lease.connection());
}

void ConnectionPool::close() {
  // The connections are moved out under the lock so that they close only after it is released.
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    idle.swap(idle_);
  }
  available_.notify_all();
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // the connection closes as it goes out of scope here
    idle_.push_back(std::move(connection));
  }
  available_.notify_one();
}

void ConnectionPool::bring_up_to_date(Connection& connection) {
  Settings settings;
  {
    std::lock_guard lock(mutex_);
    if (connection.settings_version == settings_.version) return;
    // The settings are copied under the lock and run outside it, so a slow setting does not hold
    // up other acquires.
    settings = settings_;
  }
  // Replaying all of them keeps their order and is cheap: there are only a few.
  for (const auto& [key, sql] : settings.statements) {
    try {
      connection.run(sql.c_str());
    } catch (const CommandError& e) {
      throw CommandError("could not apply the connection setting \"" + sql + "\": " + e.what());
    }
  }
  connection.settings_version = settings.version;
}

void ConnectionPool::throw_not_loaded() const { throw CommandError("database " + name_ + " is not loaded"); }

}  // namespace korvani::sql
