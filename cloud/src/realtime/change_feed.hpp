#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/clock.hpp"
#include "auth/session_gate.hpp"
#include "db/pg.hpp"
#include "realtime/change.hpp"
#include "realtime/registry.hpp"
#include "realtime/table_catalog.hpp"

namespace korvani::cloud::realtime {

// The NOTIFY channel the korvani_realtime trigger announces row changes on.
inline constexpr const char* kNotifyChannel = "korvani_realtime";

// The NOTIFY channel on which a deleted auth.sessions row is announced, with its id.
inline constexpr const char* kSessionEndChannel = "korvani_session_end";

// One thread per process: LISTENs for ended sessions, which the session gate forgets at once
// whichever instance ended them, and for row changes, and hands each change to every channel of
// this process that subscribed to it and whose caller may read the row. Changes are handled
// one after another, so every client receives them in commit order. A lost database
// connection is re-opened; changes committed meanwhile are not delivered (clients re-read).
class ChangeFeed {
 public:
  ChangeFeed(std::string database_url, TableCatalog& catalog, Registry& registry, const auth::Clock& clock,
             auth::SessionGate& sessions);
  ChangeFeed(const ChangeFeed&) = delete;
  ChangeFeed& operator=(const ChangeFeed&) = delete;
  ~ChangeFeed();

  void start();
  void stop();

  // Waits until the LISTEN connection is up, so that a client whose join is answered after
  // this cannot miss a change committed right after. False when `limit` passed first.
  bool wait_until_listening(std::chrono::milliseconds limit);

 private:
  void run();
  void serve();
  bool wait_readable(int socket, int timeout_ms);
  void pause(int milliseconds);
  void handle(const char* payload);
  void deliver(Change& change, const TableInfo& table);
  bool fill_row(Change& change, const TableInfo& table);
  bool visible(const Change& change, const TableInfo& table, const Caller& caller);
  bool session_open(const Caller& caller);
  bool readable_as(const Caller& caller, const std::string& sql, const std::vector<db::Param>& params);
  void close_connections();
  void set_listening(bool listening);

  std::string database_url_;
  TableCatalog& catalog_;
  Registry& registry_;
  const auth::Clock& clock_;
  auth::SessionGate& sessions_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int wake_[2] = {-1, -1};
  PGconn* listen_ = nullptr;
  PGconn* work_ = nullptr;
  std::mutex listening_mutex_;
  std::condition_variable listening_changed_;
  bool listening_ = false;
};

}  // namespace korvani::cloud::realtime
