#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/paths.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/json.hpp"
#include "services/sql/connection_pool.hpp"

namespace korvani::sql {

using ConfigDirFn = std::function<std::filesystem::path()>;

// The local SQL service: databases addressed by connection string ("sqlite:" + file name
// inside the configuration folder), each served by its own connection pool.
// Every method is thread-safe and throws bridge::CommandError on failure.
class SqlService {
 public:
  explicit SqlService(ConfigDirFn config_dir = app::config_dir, PoolOptions options = {});
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // Opens the database (creating folder and file when missing) unless already loaded;
  // returns the connection string under which it is addressed afterwards.
  std::string load(const std::string& db);
  // Returns [rows affected, last inserted row id].
  json execute(const std::string& db, std::string_view query, const json& values);
  // Returns the rows as objects keyed by column name.
  json select(const std::string& db, std::string_view query, const json& values);
  // Runs all statements in one transaction on one connection (see batch.hpp).
  json batch(const std::string& db, const json& statements);
  // Closes all connections of the database; later statements on it fail.
  void close(const std::string& db);

 private:
  // Whether a statement takes the database's writer turn: `execute` does (it is how the page
  // writes), `select` does not.
  enum class Access { kRead, kWrite };

  std::shared_ptr<ConnectionPool> loaded(const std::string& db);
  template <class Run>
  json run_statement(const std::string& db, std::string_view query, Access access, Run run);

  ConfigDirFn config_dir_;
  PoolOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ConnectionPool>, std::less<>> pools_;
};

// Registers "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|batch"
// and "plugin:sql|close".
void register_sql_service(bridge::Dispatcher& dispatcher, ConfigDirFn config_dir = app::config_dir);

}  // namespace korvani::sql
