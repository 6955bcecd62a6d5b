#include "services/sql/sql_service.hpp"

#include <utility>

#include "bridge/command_error.hpp"
#include "services/sql/batch.hpp"
#include "services/sql/connection_setting.hpp"
#include "services/sql/connection_string.hpp"
#include "services/sql/statement.hpp"

namespace korvani::sql {

using bridge::CommandError;

SqlService::SqlService(ConfigDirFn config_dir, PoolOptions options)
    : config_dir_(std::move(config_dir)), options_(options) {}

SqlService::~SqlService() {
  // Closes every pool still in the map; pools already closed by close were removed from it.
  for (auto& [name, pool] : pools_) pool->close();
}

std::string SqlService::load(const std::string& db) {
  {
    std::lock_guard lock(mutex_);
    // A repeated load of the same connection string returns at once, without resolving the path
    // again.
    if (pools_.contains(db)) return db;
  }
  // Opened outside the lock so that statements on other databases are not held up;
  // when two loads race, the first pool stored wins and the other is closed.
  auto pool = std::make_shared<ConnectionPool>(db, resolve_database(db, config_dir_), options_);
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry in place, so when two loads race, the pool stored first is
  // the one kept.
  pools_.emplace(db, std::move(pool));
  return db;
}

json SqlService::execute(const std::string& db, std::string_view query, const json& values) {
  return run_statement(db, query, Access::kWrite,
                       [&](sqlite3* handle) { return execute_statement(handle, query, values); });
}

json SqlService::select(const std::string& db, std::string_view query, const json& values) {
  return run_statement(db, query, Access::kRead,
                       [&](sqlite3* handle) { return select_rows(handle, query, values); });
}

json SqlService::batch(const std::string& db, const json& statements) {
  auto pool = loaded(db);
  // The writer turn is taken before a connection is leased, the same order run_statement uses for
  // writes.
  auto turn = pool->writer_turn();
  auto lease = pool->acquire();
  return run_batch(lease.connection().handle(), statements);
}

void SqlService::close(const std::string& db) {
  std::shared_ptr<ConnectionPool> pool;
  {
    std::lock_guard lock(mutex_);
    auto found = pools_.find(db);
    if (found == pools_.end()) throw CommandError("database " + db + " is not loaded");
    pool = std::move(found->second);
    // Erased under the lock but closed after it, so calls on other databases are not held up;
    // callers that already got the pool from loaded hold their own shared_ptr to it.
    pools_.erase(found);
  }
  pool->close();
}

std::shared_ptr<ConnectionPool> SqlService::loaded(const std::string& db) {
  std::lock_guard lock(mutex_);
  auto found = pools_.find(db);
  if (found == pools_.end()) throw CommandError("database " + db + " is not loaded");
  // Returns a copy of the shared_ptr, so the pool stays alive for the rest of the call even if
  // close runs meanwhile.
  return found->second;
}

template <class Run>
json SqlService::run_statement(const std::string& db, std::string_view query, Access access, Run run) {
  auto pool = loaded(db);
  std::unique_lock<std::timed_mutex> turn;
  if (access == Access::kWrite) turn = pool->writer_turn();
  auto lease = pool->acquire();
  json result = run(lease.connection().handle());
  if (auto key = connection_setting_key(query)) pool->remember_setting(*key, std::string(query), lease);
  return result;
}

namespace {

const std::string& string_arg(const json& args, const char* name) {
  auto found = args.find(name);
  if (found == args.end() || !found->is_string()) {
    throw CommandError(std::string("argument ") + name + " must be a string");
  }
  // Returns a reference into args, valid only as long as args lives.
  return found->get_ref<const std::string&>();
}

const json& values_arg(const json& args) {
  static const json kNone = json::array();
  auto found = args.find("values");
  // A missing or null values argument binds nothing, through one shared empty array.
  if (found == args.end() || found->is_null()) return kNone;
  if (!found->is_array()) throw CommandError("argument values must be an array");
  return *found;
}

}  // namespace

void register_sql_service(bridge::Dispatcher& dispatcher, ConfigDirFn config_dir) {
  auto service = std::make_shared<SqlService>(std::move(config_dir));
  dispatcher.add("plugin:sql|load", [service](const json& args, bridge::CallContext&) -> json {
    return service->load(string_arg(args, "db"));
  });
  dispatcher.add("plugin:sql|execute", [service](const json& args, bridge::CallContext&) -> json {
    return service->execute(string_arg(args, "db"), string_arg(args, "query"), values_arg(args));
  });
  dispatcher.add("plugin:sql|select", [service](const json& args, bridge::CallContext&) -> json {
    return service->select(string_arg(args, "db"), string_arg(args, "query"), values_arg(args));
  });
  dispatcher.add("plugin:sql|batch", [service](const json& args, bridge::CallContext&) -> json {
    auto statements = args.find("statements");
    if (statements == args.end() || !statements->is_array()) {
      throw CommandError("argument statements must be an array");
    }
    return service->batch(string_arg(args, "db"), *statements);
  });
  dispatcher.add("plugin:sql|close", [service](const json& args, bridge::CallContext&) -> json {
    service->close(string_arg(args, "db"));
    // close has no result, so the command answers null.
    return nullptr;
  });
}

}  // namespace korvani::sql
