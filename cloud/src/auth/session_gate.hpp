#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "auth/clock.hpp"

namespace korvani::cloud::auth {

// Whether the session an access token names is still open. Signing out ends the session at once,
// but its access tokens stay validly signed until they expire; the REST API and the change feed
// ask here so that they stop working with the session. Answers are remembered for a few seconds
// to spare the database a query per request. The instance that ends a session forgets it at
// once; every other instance on the same database forgets it when the change feed hears the
// deleted session announced, and at the latest when the remembered answer goes stale.
class SessionGate {
 public:
  explicit SessionGate(const Clock& clock, std::chrono::seconds remember = std::chrono::seconds(5));

  // Whether `session_id` is an open session of `user_id`. Runs one query on `conn` when the
  // answer is not remembered; throws db::DbError when that fails.
  bool open(PGconn* conn, const std::string& session_id, const std::string& user_id);

  void forget_session(const std::string& session_id);
  void forget_user(const std::string& user_id);

 private:
  struct Entry {
    std::string user_id;
    bool open = false;
    std::chrono::system_clock::time_point checked;
  };
  void sweep(std::chrono::system_clock::time_point now);

  const Clock& clock_;
  std::chrono::seconds remember_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;  // by session id
};

}  // namespace korvani::cloud::auth
