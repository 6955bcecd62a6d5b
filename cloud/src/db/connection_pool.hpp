#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace korvani::cloud::db {

// Opens a connection with the service's session settings (UTC time zone, application name).
// Throws DbError when the server cannot be reached.
PGconn* connect(const std::string& url);

// A fixed-size set of libpq connections shared by the request threads. Connections are opened
// on demand, rolled back and checked when returned, and replaced when broken.
class ConnectionPool {
 public:
  ConnectionPool(std::string url, std::size_t size,
                 std::chrono::milliseconds wait_limit = std::chrono::seconds(10));
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  class Lease {
   public:
    Lease(ConnectionPool* pool, PGconn* conn) : pool_(pool), conn_(conn) {}
    Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(other.conn_) { other.conn_ = nullptr; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    PGconn* get() const { return conn_; }

   private:
    ConnectionPool* pool_;
    PGconn* conn_;
  };

  // Waits for a free connection; throws DbError ("database busy") after the wait limit.
  Lease acquire();

 private:
  void release(PGconn* conn);

  std::string url_;
  std::size_t size_;
  std::chrono::milliseconds wait_limit_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
  std::size_t open_ = 0;  // connections idle or leased
};

}  // namespace korvani::cloud::db
