/*
 * Hands out libpq connections to request threads under a size cap and a wait limit. acquire reuses
 * an idle connection or, while fewer than size_ are open, reserves a slot and connects outside the
 * mutex. A Lease gives its connection back through release when destroyed. open_ counts idle and
 * leased connections together, so every path that fails to connect or drops a connection must
 * decrement it and wake a waiter.
 */
#include "db/connection_pool.hpp"

#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::db {

PGconn* connect(const std::string& url) {
  const char* keys[] = {"dbname", "application_name", nullptr};
  const char* values[] = {url.c_str(), "korvani-cloud", nullptr};
  // expand_dbname = 1: the URL is expanded first, so an application_name in it is overridden.
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) throw DbError("cannot allocate a database connection");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    PQfinish(conn);
    throw DbError("cannot connect to the database: " + message, "08006");
  }
  try {
    exec(conn, "SET TIME ZONE 'UTC'");
    // The platform schema's IF NOT EXISTS notices would otherwise flood standard error.
    exec(conn, "SET client_min_messages = warning");
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  return conn;
}

ConnectionPool::ConnectionPool(std::string url, std::size_t size, std::chrono::milliseconds wait_limit)
    : url_(std::move(url)), size_(size), wait_limit_(wait_limit) {}

ConnectionPool::~ConnectionPool() {
  std::lock_guard lock(mutex_);
  for (PGconn* conn : idle_) PQfinish(conn);
}

ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  // Wakes when a connection is idle or a slot is free; with size 0 and nothing idle it always
  // times out after wait_limit_.
  const bool ready = available_.wait_for(lock, wait_limit_, [&] { return !idle_.empty() || open_ < size_; });
  if (!ready) throw DbError("database busy: no free connection", "53300");
  if (!idle_.empty()) {
    PGconn* conn = idle_.back();
    idle_.pop_back();
    return Lease(this, conn);
  }
  // The slot is reserved before unlocking so that callers connecting at the same time cannot open
  // more than size_ connections between them.
  ++open_;
  lock.unlock();
  try {
    return Lease(this, connect(url_));
  } catch (...) {
    // Connecting failed: the slot is given back and one waiter is woken, which may now open its
    // own connection.
    lock.lock();
    --open_;
    available_.notify_one();
    throw;
  }
}

void ConnectionPool::release(PGconn* conn) {
  // Rolling back first keeps a lease returned mid-transaction from passing its state to the next
  // user; the check below sees PQTRANS_IDLE only if that rollback worked.
  rollback_quietly(conn);
  const bool healthy = PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE;
  if (!healthy) {
    common::log::warn("dropping a broken database connection");
    PQfinish(conn);
  }
  std::lock_guard lock(mutex_);
  if (healthy) {
    idle_.push_back(conn);
  } else {
    --open_;
  }
  available_.notify_one();
}

ConnectionPool::Lease::~Lease() {
  // A moved-from Lease has a null conn_ and returns nothing to the pool.
  if (conn_ != nullptr) pool_->release(conn_);
}

}  // namespace korvani::cloud::db
