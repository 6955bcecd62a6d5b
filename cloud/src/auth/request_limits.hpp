#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "auth/clock.hpp"
#include "db/connection_pool.hpp"

namespace korvani::cloud::auth {

// Anonymous requests that cost a password hash or send mail, counted per client address and per
// e-mail address whatever their outcome, so that a flood is answered cheaply with 429 before it
// reaches the hashing threads or the mailer. Counting attempts rather than accounts keeps the
// answer the same for addresses with and without an account. Counts live in the database
// (korvani_meta.request_hits), so every instance of the service on it holds the same limits.
class RequestLimits {
 public:
  enum class Action { sign_up, recovery, resend, setup };

  // `per_client_address` off leaves only the per-e-mail limits, for development set-ups where
  // every request comes from one loopback address.
  RequestLimits(db::ConnectionPool& pool, const Clock& clock, bool per_client_address);

  // Zero when the request may go ahead (it is then counted), else how long to wait. Throws
  // db::DbError when the database cannot be asked.
  std::chrono::seconds take(Action action, const std::string& client_address, const std::string& email);

 private:
  void sweep(PGconn* conn, std::chrono::system_clock::time_point now);

  db::ConnectionPool& pool_;
  const Clock& clock_;
  bool per_client_address_;
  std::atomic<unsigned> takes_since_sweep_{0};
};

}  // namespace korvani::cloud::auth
