#pragma once

#include <atomic>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

#include "auth/clock.hpp"
#include "auth/jwt.hpp"
#include "auth/session_gate.hpp"
#include "db/connection_pool.hpp"
#include "realtime/change_feed.hpp"
#include "realtime/registry.hpp"
#include "realtime/table_catalog.hpp"

namespace korvani::cloud::realtime {

// The realtime change feed of this process: WebSocket clients at /realtime/v1/websocket join
// channels with postgres_changes subscriptions and receive the row changes they may read.
class RealtimeService {
 public:
  static constexpr const char* kPath = "/realtime/v1/websocket";

  // `sessions` tells whether a token's session is still open; joins ask it through `pool`.
  RealtimeService(std::string database_url, const auth::JwtCodec& jwt, const auth::Clock& clock,
                  std::string publishable_key, auth::SessionGate& sessions, db::ConnectionPool& pool);
  RealtimeService(const RealtimeService&) = delete;
  RealtimeService& operator=(const RealtimeService&) = delete;
  ~RealtimeService();

  // Reads the published tables (when the database is reachable; else the feed does it once it
  // connects) and starts listening for changes.
  void start();
  void stop();

  // Takes over a connection that asked to upgrade to WebSocket: accepts it when the path, the
  // publishable key and the protocol version are right, else answers with an HTTP error.
  // `connection_slot` stays with the connection while it is open.
  void accept(boost::beast::tcp_stream stream,
              boost::beast::http::request<boost::beast::http::string_body> request,
              std::shared_ptr<void> connection_slot = {});

  const TableCatalog& catalog() const { return catalog_; }
  Registry& registry() { return registry_; }
  const auth::JwtCodec& jwt() const { return jwt_; }
  const auth::Clock& clock() const { return clock_; }
  const std::string& publishable_key() const { return publishable_key_; }
  std::int64_t next_subscription_id() { return next_id_.fetch_add(1); }

  // Empty when the caller may go on: the anonymous caller, or a token whose session is open;
  // else why not, as the client is told.
  std::string check_session(const Caller& caller);

 private:
  std::string database_url_;
  const auth::JwtCodec& jwt_;
  const auth::Clock& clock_;
  std::string publishable_key_;
  auth::SessionGate& sessions_;
  db::ConnectionPool& pool_;
  TableCatalog catalog_;
  Registry registry_;
  ChangeFeed feed_;
  std::atomic<std::int64_t> next_id_{1};
};

}  // namespace korvani::cloud::realtime
