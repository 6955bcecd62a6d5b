#include "services/sql/batch.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/command_error.hpp"
#include "common/log.hpp"
#include "services/sql/connection.hpp"
#include "services/sql/connection_setting.hpp"
#include "services/sql/sqlite_failure.hpp"
#include "services/sql/statement.hpp"

namespace korvani::sql {
namespace {

using bridge::CommandError;

struct Step {
  std::string_view query;
  const json* values;  // null when the entry has none
  bool skip_on_error;
  bool require_change;
};

std::string position(std::size_t index) {
  return " (statement " + std::to_string(index + 1) + " of the batch)";
}

Step read_step(const json& entry, std::size_t index) {
  if (!entry.is_object()) throw CommandError("every batch statement must be an object" + position(index));
  auto query = entry.find("query");
  if (query == entry.end() || !query->is_string()) {
    throw CommandError("argument query must be a string" + position(index));
  }
  Step step{query->get_ref<const std::string&>(), nullptr, false, false};
  if (auto values = entry.find("values"); values != entry.end() && !values->is_null()) {
    if (!values->is_array()) throw CommandError("argument values must be an array" + position(index));
    step.values = &*values;
  }
  if (auto skip = entry.find("skipOnError"); skip != entry.end() && !skip->is_null()) {
    if (!skip->is_boolean()) throw CommandError("argument skipOnError must be a boolean" + position(index));
    step.skip_on_error = skip->get<bool>();
  }
  if (auto require = entry.find("requireChange"); require != entry.end() && !require->is_null()) {
    if (!require->is_boolean())
      throw CommandError("argument requireChange must be a boolean" + position(index));
    step.require_change = require->get<bool>();
  }
  if (connection_setting_key(step.query)) {
    throw CommandError("connection settings cannot be changed inside a batch" + position(index));
  }
  return step;
}

// Checks every entry before the transaction starts, so a malformed request changes nothing.
std::vector<Step> read_steps(const json& statements) {
  if (!statements.is_array()) throw CommandError("argument statements must be an array");
  std::vector<Step> steps;
  steps.reserve(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) steps.push_back(read_step(statements[i], i));
  return steps;
}

// The batch owns the transaction; a statement that tried to end or nest it would leave
// the all-or-nothing promise broken.
int deny_transaction_control(void* data, int action, const char* first, const char* second,
                             const char* database, const char* trigger) {
  if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) return SQLITE_DENY;
  return authorize_statement(data, action, first, second, database, trigger);
}

class TransactionControlDenied {
 public:
  explicit TransactionControlDenied(sqlite3* db) : db_(db) {
    sqlite3_set_authorizer(db_, deny_transaction_control, nullptr);
  }
  ~TransactionControlDenied() { sqlite3_set_authorizer(db_, authorize_statement, nullptr); }
  TransactionControlDenied(const TransactionControlDenied&) = delete;
  TransactionControlDenied& operator=(const TransactionControlDenied&) = delete;

 private:
  sqlite3* db_;
};

// A pull sends the same INSERT once per row; preparing it once keeps a batch of many rows
// close to the cost of a hand-written loop.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}

  sqlite3_stmt* get(std::string_view query) {
    auto found = cache_.find(query);
    if (found != cache_.end()) {
      sqlite3_reset(found->second.get());
      sqlite3_clear_bindings(found->second.get());
      return found->second.get();
    }
    return cache_.emplace(query, prepare_statement(db_, query)).first->second.get();
  }

 private:
  sqlite3* db_;
  std::unordered_map<std::string_view, PreparedStatement> cache_;
};

constexpr const char* kNoRowChanged = "the statement changed no row";

// SQLite's failure of one statement, which a skipOnError statement survives.
class StepFailure : public CommandError {
 public:
  explicit StepFailure(const CommandError& error) : CommandError(error) {}
};

// The failure of statement `index`, told where it happened in the message and the details.
CommandError at_position(const CommandError& error, std::size_t index) {
  json details = error.details();
  details["statement"] = index + 1;
  return CommandError(error.what() + position(index), error.code(), std::move(details));
}

json run_step(sqlite3* db, sqlite3_stmt* stmt) {
  sqlite3_set_last_insert_rowid(db, 0);
  auto changes_before = sqlite3_total_changes64(db);
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    StepFailure failure(sqlite_failure(db));
    sqlite3_reset(stmt);
    throw failure;
  }
  auto rows_affected = sqlite3_total_changes64(db) != changes_before ? sqlite3_changes64(db) : 0;
  return {{"rowsAffected", rows_affected}, {"lastInsertId", sqlite3_last_insert_rowid(db)}};
}

json run_steps(sqlite3* db, const std::vector<Step>& steps) {
  static const json kNoValues = json::array();
  TransactionControlDenied guard(db);
  StatementCache cache(db);
  json results = json::array();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    try {
      sqlite3_stmt* stmt = cache.get(step.query);
      bind_values(db, stmt, step.values ? *step.values : kNoValues);
      json result = run_step(db, stmt);
      if (step.require_change && result["rowsAffected"] == 0) {
        throw CommandError(kNoRowChanged, codes::kNoRowChanged);
      }
      results.push_back(std::move(result));
    } catch (const StepFailure& e) {
      // Some failures (out of memory, disk full) end the whole transaction in SQLite;
      // nothing is left to continue then.
      if (!step.skip_on_error || sqlite3_get_autocommit(db)) throw at_position(e, i);
      results.push_back({{"rowsAffected", 0}, {"lastInsertId", 0}, {"error", e.what()}});
    } catch (const CommandError& e) {
      throw at_position(e, i);
    }
  }
  return results;
}

void roll_back(sqlite3* db) {
  if (sqlite3_get_autocommit(db)) return;
  if (sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    common::log::error(std::string("[sql] rolling back a failed batch failed: ") + sqlite3_errmsg(db));
  }
}

void exec_or_throw(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw sqlite_failure(db);
}

}  // namespace

json run_batch(sqlite3* db, const json& statements) {
  auto steps = read_steps(statements);
  if (steps.empty()) return json::array();
  // IMMEDIATE takes the write lock up front (waiting out the busy timeout), so the batch
  // cannot fail halfway because another connection started writing first.
  exec_or_throw(db, "BEGIN IMMEDIATE");
  try {
    json results = run_steps(db, steps);
    exec_or_throw(db, "COMMIT");
    return results;
  } catch (...) {
    roll_back(db);
    throw;
  }
}

}  // namespace korvani::sql
