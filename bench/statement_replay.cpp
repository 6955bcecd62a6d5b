// The direct-SQLite side of a front-end benchmark: replays the SQL commands the page sent through
// the bridge (recorded as JSON) with prepared statements on a plain connection, so that the same
// statements are measured without the bridge, the HTTP hop and the page in between.
//
//   statement_replay snapshot <live database> <copy>
//     Copies a database another process has open (WAL included) with SQLite's backup API.
//   statement_replay replay --database <file> --commands <json> [--rounds N] [--probe <sql>]...
//     Each round replays every command once on a fresh copy of <file> (copied and opened
//     untimed, so keys written by one round never meet those of another) and times the commands
//     alone. "plugin:sql|select" steps through every row and reads every column,
//     "plugin:sql|execute" runs on its own, and "plugin:sql|batch" runs its statements between
//     BEGIN IMMEDIATE and COMMIT, as the host does. Each distinct statement text is prepared once
//     per connection. Every probe (a query answering one number) runs on <file> before and on each
//     round's copy after, so the caller can check that the work was done. Prints one JSON object.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "direct_sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using korvani::bench::check;
using korvani::bench::TempDir;

struct Statement {
  std::string sql;
  json values = json::array();
  bool require_change = false;
  bool skip_on_error = false;
};

enum class Kind { kSelect, kExecute, kBatch };

struct Command {
  Kind kind = Kind::kExecute;
  std::vector<Statement> statements;
};

struct Options {
  fs::path database;
  fs::path commands;
  int rounds = 30;
  std::vector<std::string> probes;
};

// ---------------------------------------------------------------------------------------------
// Reading the recorded commands

const json& field(const json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end()) throw std::runtime_error(std::string("a recorded command lacks ") + name);
  return *found;
}

bool flag(const json& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

Statement statement_of(const json& entry) {
  Statement statement;
  statement.sql = field(entry, "query").get<std::string>();
  if (auto values = entry.find("values"); values != entry.end() && values->is_array())
    statement.values = *values;
  statement.require_change = flag(entry, "requireChange");
  statement.skip_on_error = flag(entry, "skipOnError");
  return statement;
}

Command command_of(const json& recorded) {
  const auto& name = field(recorded, "cmd").get_ref<const std::string&>();
  const json& args = field(recorded, "args");
  Command command;
  if (name == "plugin:sql|select" || name == "plugin:sql|execute") {
    command.kind = name == "plugin:sql|select" ? Kind::kSelect : Kind::kExecute;
    command.statements.push_back(statement_of(args));
  } else if (name == "plugin:sql|batch") {
    command.kind = Kind::kBatch;
    for (const auto& entry : field(args, "statements")) command.statements.push_back(statement_of(entry));
  } else {
    throw std::runtime_error("cannot replay the command " + name);
  }
  return command;
}

std::vector<Command> read_commands(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const json recorded = json::parse(in);
  if (!recorded.is_array()) throw std::runtime_error(file.string() + " does not hold a list of commands");
  std::vector<Command> commands;
  commands.reserve(recorded.size());
  for (const auto& entry : recorded) commands.push_back(command_of(entry));
  return commands;
}

// ---------------------------------------------------------------------------------------------
// A connection set up as the host sets up its own

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Connection {
 public:
  explicit Connection(const fs::path& file, int flags = SQLITE_OPEN_READWRITE) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      throw std::runtime_error("cannot open " + file.string() + ": " + reason);
    }
    sqlite3_busy_timeout(db_, 5000);
    if ((flags & SQLITE_OPEN_READWRITE) != 0) {
      exec("PRAGMA journal_mode = WAL");
      exec("PRAGMA foreign_keys = ON");
    }
  }
  ~Connection() {
    cache_.clear();
    sqlite3_close_v2(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  void exec(const char* sql) { check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), sql); }

  // The prepared form of `sql`, reset and with its bindings cleared.
  sqlite3_stmt* prepared(const std::string& sql) {
    auto found = cache_.find(sql);
    if (found != cache_.end()) {
      sqlite3_reset(found->second.get());
      sqlite3_clear_bindings(found->second.get());
      return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    check(db_, sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr),
          sql.c_str());
    return cache_.emplace(sql, StatementHandle(raw)).first->second.get();
  }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, StatementHandle> cache_;
};

// ---------------------------------------------------------------------------------------------
// Running the commands

void bind(sqlite3_stmt* stmt, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
      break;
    case json::value_t::number_float: {
      // JSON cannot tell 3 from 3.0; the host binds an integral number as an INTEGER too.
      const double number = value.get<double>();
      if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18) {
        sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(number));
      } else {
        sqlite3_bind_double(stmt, index, number);
      }
      break;
    }
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      break;
    }
    default:
      sqlite3_bind_null(stmt, index);
  }
}

// Reads every column of the current row, as a caller that uses the answer would; answers the
// number of values that are not NULL.
std::int64_t read_row(sqlite3_stmt* stmt) {
  std::int64_t values = 0;
  for (int column = 0, count = sqlite3_column_count(stmt); column < count; ++column) {
    switch (sqlite3_column_type(stmt, column)) {
      case SQLITE_INTEGER:
        sqlite3_column_int64(stmt, column);
        break;
      case SQLITE_FLOAT:
        sqlite3_column_double(stmt, column);
        break;
      case SQLITE_TEXT:
        sqlite3_column_text(stmt, column);
        sqlite3_column_bytes(stmt, column);
        break;
      case SQLITE_BLOB:
        sqlite3_column_blob(stmt, column);
        sqlite3_column_bytes(stmt, column);
        break;
      default:
        continue;
    }
    values += 1;
  }
  return values;
}

struct Tally {
  std::int64_t rows = 0;
  std::int64_t values = 0;
};

// Runs one statement to its end; answers whether it succeeded.
bool run(Connection& db, const Statement& statement, Tally& tally) {
  sqlite3_stmt* stmt = db.prepared(statement.sql);
  for (std::size_t i = 0; i < statement.values.size(); ++i) {
    bind(stmt, static_cast<int>(i + 1), statement.values[i]);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    tally.rows += 1;
    tally.values += read_row(stmt);
  }
  if (rc != SQLITE_DONE) {
    if (statement.skip_on_error) return false;
    check(db.handle(), rc, statement.sql.c_str());
  }
  if (statement.require_change && sqlite3_changes(db.handle()) == 0) {
    throw std::runtime_error("the statement changed no row: " + statement.sql);
  }
  return true;
}

void run_batch(Connection& db, const Command& command, Tally& tally) {
  db.exec("BEGIN IMMEDIATE");
  try {
    for (const auto& statement : command.statements) run(db, statement, tally);
    db.exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db.handle()))
      sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void run_command(Connection& db, const Command& command, Tally& tally) {
  if (command.kind == Kind::kBatch) {
    run_batch(db, command, tally);
  } else {
    run(db, command.statements.front(), tally);
  }
}

double probe(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr), sql.c_str());
  StatementHandle stmt(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) throw std::runtime_error("the probe answered no row: " + sql);
  return sqlite3_column_double(raw, 0);
}

std::vector<double> probes(const fs::path& file, const std::vector<std::string>& sql) {
  Connection db(file, SQLITE_OPEN_READONLY);
  std::vector<double> values;
  values.reserve(sql.size());
  for (const auto& text : sql) values.push_back(probe(db.handle(), text));
  return values;
}

// A fresh copy of the template, without the journal files an earlier round left.
void fresh_copy(const fs::path& from, const fs::path& to) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to.string() + suffix);
  fs::copy_file(from, to);
}

struct Round {
  double ms = 0;
  Tally tally;
  std::vector<double> after;
};

Round replay_round(const fs::path& template_file, const fs::path& copy, const std::vector<Command>& commands,
                   const std::vector<std::string>& probe_sql) {
  fresh_copy(template_file, copy);
  Round round;
  {
    Connection db(copy);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& command : commands) run_command(db, command, round.tally);
    round.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  round.after = probes(copy, probe_sql);
  return round;
}

json replay(const Options& options) {
  const auto commands = read_commands(options.commands);
  std::size_t statements = 0;
  for (const auto& command : commands) statements += command.statements.size();
  const auto before = probes(options.database, options.probes);

  TempDir work;
  const fs::path copy = work.path() / "replay.db";
  std::vector<double> times;
  Round last;
  for (int round = -1; round < options.rounds; ++round) {
    Round done = replay_round(options.database, copy, commands, options.probes);
    // Every round starts from the same file, so every round must end in the same state.
    if (round >= 0 && done.after != last.after) throw std::runtime_error("two rounds ended differently");
    // The first round warms the file cache and is not counted.
    if (round >= 0) times.push_back(done.ms);
    last = std::move(done);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());

  json probe_results = json::array();
  for (std::size_t i = 0; i < options.probes.size(); ++i) {
    probe_results.push_back({{"sql", options.probes[i]}, {"before", before[i]}, {"after", last.after[i]}});
  }
  return {{"rounds", options.rounds}, {"medianMs", sorted.empty() ? 0.0 : sorted[sorted.size() / 2]},
          {"roundsMs", times},        {"commands", commands.size()},
          {"statements", statements}, {"rowsRead", last.tally.rows},
          {"probes", probe_results}};
}

// ---------------------------------------------------------------------------------------------
// Snapshot and command line

void snapshot(const fs::path& live, const fs::path& copy) {
  Connection from(live, SQLITE_OPEN_READONLY);
  sqlite3* to = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string reason = to ? sqlite3_errmsg(to) : "out of memory";
    sqlite3_close_v2(to);
    throw std::runtime_error("cannot create " + copy.string() + ": " + reason);
  }
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from.handle(), "main");
  int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
  if (backup) sqlite3_backup_finish(backup);
  std::string reason = sqlite3_errmsg(to);
  sqlite3_close_v2(to);
  if (rc != SQLITE_DONE) throw std::runtime_error("copying " + live.string() + " failed: " + reason);
}

Options read_options(const std::vector<std::string_view>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) throw std::runtime_error("no value after " + std::string(args[i]));
    const std::string_view name = args[i];
    const std::string value(args[++i]);
    if (name == "--database") {
      options.database = value;
    } else if (name == "--commands") {
      options.commands = value;
    } else if (name == "--rounds") {
      options.rounds = std::stoi(value);
    } else if (name == "--probe") {
      options.probes.push_back(value);
    } else {
      throw std::runtime_error("unknown option " + std::string(name));
    }
  }
  if (options.database.empty() || options.commands.empty() || options.rounds < 1) {
    throw std::runtime_error("replay needs --database, --commands and a positive --rounds");
  }
  return options;
}

constexpr const char* kUsage =
    "usage: statement_replay snapshot <live database> <copy>\n"
    "       statement_replay replay --database <file> --commands <json> [--rounds N] [--probe <sql>]...\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "snapshot") {
      snapshot(fs::path(args[1]), fs::path(args[2]));
      return 0;
    }
    if (!args.empty() && args[0] == "replay") {
      std::cout << replay(read_options({args.begin() + 1, args.end()})).dump() << '\n';
      return 0;
    }
    std::cerr << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "statement_replay: " << e.what() << '\n';
    return 1;
  }
}
