/*
 * Runs the background thread that LISTENs on two NOTIFY channels and turns each row-change
 * notification into deliveries to subscribed channels. run loops over serve until stop: serve
 * opens a listen connection and a work connection, loads the catalog if needed, then blocks in
 * wait_readable and drains notifications in arrival order. Each change passes through handle
 * (parse, catalog look-up) and deliver (read back trimmed rows, find matches in the registry,
 * check expiry, session and visibility per caller key), and readable_as runs each visibility query
 * as the caller on the work connection. A wake-up pipe lets stop interrupt poll, and listening_
 * with its condition variable tells waiters when LISTEN is in place.
 */
#include "realtime/change_feed.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <string_view>

#include "common/log.hpp"
#include "db/connection_pool.hpp"
#include "db/pg.hpp"
#include "db/request_transaction.hpp"

namespace korvani::cloud::realtime {
namespace {

// Delay before reconnecting after a failure; pause waits on the wake-up pipe, so stop cuts it
// short.
constexpr int kRetryMs = 1000;

// PQnotifies hands back memory allocated by libpq, which must be released with PQfreemem.
struct NotifyDeleter {
  void operator()(PGnotify* notify) const { PQfreemem(notify); }
};

// The key values in key column order; nothing when one is missing or not a plain value.
std::optional<std::vector<db::Param>> key_params(const Change& change, const TableInfo& table) {
  std::vector<db::Param> params;
  // Parameters are built in key_columns order; for example key {"id": 7} with key_columns ["id"]
  // gives ["7"].
  for (const auto& column : table.key_columns) {
    const auto found = change.key.find(column);
    if (found == change.key.end()) return std::nullopt;
    auto text = value_text(*found);
    if (!text) return std::nullopt;
    params.emplace_back(std::move(*text));
  }
  return params;
}

// A null connection counts as lost, so an error after close_connections is rethrown as well.
bool connection_lost(PGconn* conn) { return conn == nullptr || PQstatus(conn) != CONNECTION_OK; }

}  // namespace

ChangeFeed::ChangeFeed(std::string database_url, TableCatalog& catalog, Registry& registry,
                       const auth::Clock& clock, auth::SessionGate& sessions)
    : database_url_(std::move(database_url)),
      catalog_(catalog),
      registry_(registry),
      clock_(clock),
      sessions_(sessions) {}

ChangeFeed::~ChangeFeed() { stop(); }

void ChangeFeed::start() {
  // A second start does nothing while the thread runs.
  if (thread_.joinable()) return;
  // Non-blocking so the wake-up write in stop cannot block; the pipe must exist before the thread
  // polls its read end.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw db::DbError("realtime: cannot create the wake-up pipe");
  thread_ = std::thread([this] { run(); });
}

void ChangeFeed::stop() {
  if (!thread_.joinable()) return;
  // Set before the wake-up byte so that the thread, once poll returns, sees stopping_ and leaves
  // its loops.
  stopping_ = true;
  const char byte = 1;
  if (write(wake_[1], &byte, 1) != 1) common::log::warn("realtime: waking the change feed failed");
  thread_.join();
  // Closed only after join, since the thread polls wake_[0] until it exits.
  close(wake_[0]);
  close(wake_[1]);
}

void ChangeFeed::run() {
  while (!stopping_) {
    try {
      serve();
    } catch (const db::DbError& e) {
      if (!stopping_)
        common::log::warn(std::string("realtime: change feed interrupted: ") + e.what() + "; reconnecting");
    }
    // Runs after both a normal return and an error, so each pass starts with fresh connections and
    // listening_ reset to false.
    close_connections();
    if (!stopping_) pause(kRetryMs);
  }
}

void ChangeFeed::serve() {
  // listen_ only receives notifications; work_ runs the row reads, session checks and visibility
  // queries.
  listen_ = db::connect(database_url_);
  work_ = db::connect(database_url_);
  db::exec(listen_, std::string("LISTEN ") + kNotifyChannel);
  db::exec(listen_, std::string("LISTEN ") + kSessionEndChannel);
  // The catalog is loaded here only when start could not read it earlier.
  if (!catalog_.loaded()) catalog_.load(work_);
  // Set after both LISTENs, so a client answered after wait_until_listening returns cannot miss a
  // change committed later.
  set_listening(true);
  common::log::info("realtime: listening for row changes");
  while (!stopping_) {
    // Blocks without a timeout; false means stop woke it, and serve returns normally.
    if (!wait_readable(PQsocket(listen_), -1)) return;
    // PQconsumeInput returns 0 on a read failure; throwing makes run reconnect.
    if (PQconsumeInput(listen_) == 0) throw db::DbError(PQerrorMessage(listen_));
    // One read may bring several notifications, so all queued ones are drained before polling
    // again.
    while (!stopping_) {
      std::unique_ptr<PGnotify, NotifyDeleter> notify(PQnotifies(listen_));
      if (!notify) break;
      if (std::string_view(notify->relname) == kSessionEndChannel) {
        // A session-end notification carries the session id as payload and skips change handling.
        sessions_.forget_session(notify->extra);
        continue;
      }
      handle(notify->extra);
    }
  }
}

bool ChangeFeed::wait_readable(int socket, int timeout_ms) {
  pollfd fds[2] = {{wake_[0], POLLIN, 0}, {socket, POLLIN, 0}};
  const int count = socket < 0 ? 1 : 2;
  while (poll(fds, count, timeout_ms) < 0) {
    if (errno != EINTR) throw db::DbError("realtime: waiting for notifications failed");
  }
  if (stopping_) return false;
  return count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ChangeFeed::pause(int milliseconds) { wait_readable(-1, milliseconds); }

void ChangeFeed::handle(const char* payload) {
  ParsedChange parsed = parse_notification(payload);
  if (!parsed.change) {
    common::log::warn("realtime: ignoring a malformed change notification: " + parsed.error);
    return;
  }
  Change& change = *parsed.change;
  // A table missing from the catalog is not published, and its changes are dropped.
  const auto table = catalog_.find(change.schema, change.table);
  if (!table) {
    common::log::debug("realtime: change of unpublished table " + change.schema + "." + change.table);
    return;
  }
  try {
    deliver(change, *table);
  } catch (const db::DbError& e) {
    // If work_ died, rethrow so run reconnects; any other database error loses only this change.
    if (connection_lost(work_)) throw;
    common::log::warn("realtime: a change of " + change.table + " was not delivered: " + e.what());
  }
}

void ChangeFeed::deliver(Change& change, const TableInfo& table_info) {
  const TableInfo* table = &table_info;
  // A trimmed row that cannot be read back (unusable key, row gone) is delivered to nobody.
  if (!fill_row(change, *table)) return;
  const std::vector<Match> matches = registry_.matching(change);
  if (matches.empty()) return;

  // Built once and shared by every channel that receives this change.
  const auto data = std::make_shared<const nlohmann::json>(change_data(change, table->columns));
  const std::int64_t now = clock_.unix_seconds();
  // One visibility answer per caller key, so channels with equal role and claims cost one query;
  // three anonymous channels give one check.
  std::map<std::string, bool> visible_to;
  for (const auto& match : matches) {
    // Expired or signed-out channels are told so and skipped before any query runs as them.
    if (match.caller.expired(now)) {
      match.subscriber->token_expired(match.topic, match.join_ref);
      continue;
    }
    if (!session_open(match.caller)) {
      match.subscriber->session_ended(match.topic, match.join_ref);
      continue;
    }
    const std::string caller_key = match.caller.key();
    auto found = visible_to.find(caller_key);
    if (found == visible_to.end()) {
      found = visible_to.emplace(caller_key, visible(change, *table, match.caller)).first;
    }
    // match.ids lists which of the channel's subscriptions the change satisfied.
    if (found->second) match.subscriber->deliver(match.topic, match.join_ref, match.ids, data);
  }
}

// A channel whose token belongs to a session that was signed out since it joined gets nothing more.
bool ChangeFeed::session_open(const Caller& caller) {
  const auto session = caller.claims.find("session_id");
  // A token without a string session_id is tied to no session and passes.
  if (session == caller.claims.end() || !session->is_string()) return true;
  return sessions_.open(work_, session->get<std::string>(), caller.claims.value("sub", std::string()));
}

// A notification too large for NOTIFY carries the key only: read the row as it is now.
bool ChangeFeed::fill_row(Change& change, const TableInfo& table) {
  // Deletes keep their trimmed old row as it is; only trimmed inserts and updates are read back.
  if (!change.trimmed || change.type == ChangeType::remove) return true;
  const auto params = key_params(change, table);
  if (!params) return false;
  const db::Result result = db::exec(work_, table.read_row_sql, *params);
  if (db::rows(result) == 0) {
    common::log::debug("realtime: changed row of " + table.name + " is gone before it could be read");
    return false;
  }
  // The row comes back as JSON text in the first cell; anything that is not an object rejects the
  // change.
  change.record = nlohmann::json::parse(db::get_text(result, 0, 0), nullptr, false);
  return change.record.is_object();
}

// New and updated rows: the caller's own SELECT of the row by key, under its policies. A row
// that is gone by then (deleted or changed again right after), and deleted rows, are judged by
// evaluating the table's read policies on the notified row as the caller.
bool ChangeFeed::visible(const Change& change, const TableInfo& table, const Caller& caller) {
  // Inserts and updates first look the row up by key as it is now, under the caller's role.
  if (change.type != ChangeType::remove) {
    auto keys = key_params(change, table);
    if (!keys) return false;
    if (readable_as(caller, table.readable_row_sql, *keys)) return true;
  }
  // Path for deletes and for rows no longer found: the notified record as JSON text plus the table
  // oid, judged by the read policies.
  return readable_as(caller, table.readable_old_row_sql, {change.record.dump(), table.oid});
}

bool ChangeFeed::readable_as(const Caller& caller, const std::string& sql,
                             const std::vector<db::Param>& params) {
  // Method and path are fixed; the role and claims are what the query runs under.
  const db::RequestContext context{caller.role, caller.claims, "GET", "/realtime/v1/websocket", {}};
  bool readable = false;
  try {
    db::run_in_request_transaction(work_, context, [&](PGconn* conn) {
      readable = db::rows(db::exec(conn, sql, params)) > 0;
      return 200;
    });
  } catch (const db::DbError& e) {
    // A refused query, such as one denied by a policy, counts as not readable; a dead connection
    // is rethrown so run reconnects.
    if (connection_lost(work_)) throw;
    common::log::debug(std::string("realtime: visibility check refused: ") + e.what());
    return false;
  }
  return readable;
}

bool ChangeFeed::wait_until_listening(std::chrono::milliseconds limit) {
  std::unique_lock lock(listening_mutex_);
  // The predicate guards against spurious wake-ups and returns true at once when already
  // listening.
  return listening_changed_.wait_for(lock, limit, [this] { return listening_; });
}

void ChangeFeed::set_listening(bool listening) {
  {
    std::lock_guard lock(listening_mutex_);
    listening_ = listening;
  }
  // Notified after the lock is released, so waiters can take it at once.
  listening_changed_.notify_all();
}

void ChangeFeed::close_connections() {
  set_listening(false);
  // Both pointers are reset to null, so connection_lost and a later close treat them as closed.
  for (PGconn** conn : {&listen_, &work_}) {
    if (*conn != nullptr) PQfinish(*conn);
    *conn = nullptr;
  }
}

}  // namespace korvani::cloud::realtime
