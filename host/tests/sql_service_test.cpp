#include "services/sql/sql_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/command_error.hpp"
#include "bridge/dispatcher.hpp"
#include "services/sql/connection_pool.hpp"
#include "services/sql/connection_setting.hpp"

namespace korvani::sql {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class NoEvents : public bridge::EventSink {
 public:
  void deliver(std::uint64_t, json) override {}
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvani-sql-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The sql service behind a real dispatcher with the main window's permissions, on a
// configuration folder that does not exist yet.
class SqlServiceTest : public ::testing::Test {
 protected:
  static constexpr const char* kDb = "sqlite:test.db";

  SqlServiceTest() : config_dir_(temp_.path() / "config" / "com.korvani.desktop") {
    register_sql_service(dispatcher_, [dir = config_dir_] { return dir; });
  }

  bridge::Outcome call(const std::string& cmd, const json& args) {
    return dispatcher_.call(cmd, args, events_);
  }

  json ok(const std::string& cmd, const json& args) {
    auto outcome = call(cmd, args);
    EXPECT_TRUE(outcome.ok) << cmd << " " << args.dump() << ": " << outcome.error;
    return outcome.value;
  }

  std::string error(const std::string& cmd, const json& args) {
    auto outcome = call(cmd, args);
    EXPECT_FALSE(outcome.ok) << cmd << " " << args.dump() << " succeeded with " << outcome.value.dump();
    return outcome.error;
  }

  json load(const std::string& db = kDb) { return ok("plugin:sql|load", {{"db", db}}); }
  json execute(const std::string& query, json values = json::array()) {
    return ok("plugin:sql|execute", {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }
  json select(const std::string& query, json values = json::array()) {
    return ok("plugin:sql|select", {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }
  std::string execute_error(const std::string& query, json values = json::array()) {
    return error("plugin:sql|execute", {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }

  TempDir temp_;
  fs::path config_dir_;
  NoEvents events_;
  bridge::Dispatcher dispatcher_{bridge::Permissions::main_window()};
};

TEST_F(SqlServiceTest, LoadCreatesFolderAndFileAndReturnsTheConnectionString) {
  ASSERT_FALSE(fs::exists(config_dir_));
  EXPECT_EQ(load(), kDb);
  EXPECT_TRUE(fs::is_regular_file(config_dir_ / "test.db"));
  EXPECT_EQ(load(), kDb) << "loading again answers the same string";
  EXPECT_EQ(load("sqlite:nested/other.db"), "sqlite:nested/other.db");
  EXPECT_TRUE(fs::is_regular_file(config_dir_ / "nested" / "other.db"));
}

TEST_F(SqlServiceTest, RefusesConnectionStringsThatAreMalformedOrLeaveTheFolder) {
  struct Case {
    std::string db;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"korvani-local.db", "invalid connection string: korvani-local.db"},
      {"postgres:korvani.db", "only sqlite: is supported"},
      {"sqlite:", "the database file name is empty"},
      {"sqlite:/tmp/escape.db", "must be relative to the configuration folder"},
      {"sqlite:../escape.db", "must stay inside the configuration folder"},
      {"sqlite:sub/../../escape.db", "must stay inside the configuration folder"},
      {std::string("sqlite:a\0b.db", 13), "NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(error("plugin:sql|load", {{"db", c.db}}), HasSubstr(c.message)) << c.db;
  }
  EXPECT_FALSE(fs::exists(config_dir_.parent_path() / "escape.db"));
}

TEST_F(SqlServiceTest, LoadFailsWhenTheFolderOrFileCannotBeUsed) {
  std::ofstream(temp_.path() / "a-file") << "not a folder";
  std::ofstream(temp_.path() / "garbage.db") << std::string(4096, 'x');

  bridge::Dispatcher blocked(bridge::Permissions::main_window());
  register_sql_service(blocked, [this] { return temp_.path() / "a-file" / "config"; });
  auto outcome = blocked.call("plugin:sql|load", {{"db", "sqlite:x.db"}}, events_);
  EXPECT_THAT(outcome.error, StartsWith("could not create the configuration folder"));

  bridge::Dispatcher homeless(bridge::Permissions::main_window());
  register_sql_service(homeless, []() -> fs::path { throw std::runtime_error("HOME is not set"); });
  outcome = homeless.call("plugin:sql|load", {{"db", "sqlite:x.db"}}, events_);
  EXPECT_EQ(outcome.error, "could not find the configuration folder: HOME is not set");

  bridge::Dispatcher garbage(bridge::Permissions::main_window());
  register_sql_service(garbage, [this] { return temp_.path(); });
  outcome = garbage.call("plugin:sql|load", {{"db", "sqlite:garbage.db"}}, events_);
  EXPECT_THAT(outcome.error, HasSubstr("file is not a database"));
  outcome = garbage.call("plugin:sql|select", {{"db", "sqlite:garbage.db"}, {"query", "SELECT 1"}}, events_);
  EXPECT_EQ(outcome.error, "database sqlite:garbage.db is not loaded")
      << "a failed load leaves nothing behind";
}

TEST_F(SqlServiceTest, BindsArgumentsByTheirJsonKind) {
  struct Case {
    std::string value;  // as the page's JSON carries it
    std::string sqlite_type;
    std::string result;  // JSON text of the value read back
  };
  const std::vector<Case> cases = {
      {"42", "integer", "42"},
      {"-7", "integer", "-7"},
      {"2.5", "real", "2.5"},
      {"3.0", "integer", "3"},
      {"-0.0", "integer", "0"},
      {"1e300", "real", "1e+300"},
      {"true", "integer", "1"},
      {"false", "integer", "0"},
      {"null", "null", "null"},
      {R"("héllo")", "text", R"("héllo")"},
      {R"("a\u0000b")", "text", R"("a\u0000b")"},
      {"9223372036854775807", "integer", "9223372036854775807"},
      {"-9223372036854775808", "integer", "-9223372036854775808"},
      {"9223372036854775808", "real", "9.223372036854776e+18"},
      {"18446744073709551615", "real", "1.8446744073709552e+19"},
      {"9223372036854775808.0", "real", "9.223372036854776e+18"},
      {R"([1,"a"])", "text", R"("[1,\"a\"]")"},
      {R"({"k":1,"a":[]})", "text", R"("{\"k\":1,\"a\":[]}")"},
  };
  load();
  for (const auto& c : cases) {
    auto rows = select("SELECT typeof(?1) AS kind, ?1 AS value", json::array({json::parse(c.value)}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["kind"], c.sqlite_type) << c.value;
    EXPECT_EQ(rows[0]["value"].dump(), c.result) << c.value;
  }
}

TEST_F(SqlServiceTest, MapsColumnsToJson) {
  struct Case {
    std::string expression;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"x'00ff10'", "[0,255,16]"},
      {"x''", "[]"},
      {"1e999", "null"},  // infinity has no JSON form
      {"-1e999", "null"},
      {"CAST(x'61ff62' AS TEXT)", R"("a�b")"},  // bytes that are not UTF-8
      {"CAST(x'e282' AS TEXT)", R"("��")"},     // truncated sequence
      {"'€'", R"("€")"},
  };
  load();
  for (const auto& c : cases) {
    auto rows = select("SELECT " + c.expression + " AS value");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["value"].dump(), c.result) << c.expression;
  }
}

TEST_F(SqlServiceTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  load();
  EXPECT_EQ(execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT)"), json::array({0, 0}));
  EXPECT_EQ(execute("INSERT INTO item (name) VALUES (?)", {"rice"}), json::array({1, 1}));
  EXPECT_EQ(execute("INSERT INTO item (name) VALUES (?), (?)", {"salt", "oil"}), json::array({2, 3}));
  EXPECT_EQ(execute("UPDATE item SET name = upper(name)"), json::array({3, 0}));
  EXPECT_EQ(execute("DELETE FROM item WHERE id = ?", {2}), json::array({1, 0}));

  // Every pooled connection has now seen an insert or update; statements that write
  // nothing must not report those earlier counts.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(execute("CREATE TABLE IF NOT EXISTS item (id INTEGER PRIMARY KEY)"), json::array({0, 0}));
  }
}

TEST_F(SqlServiceTest, SelectAnswersRowObjectsInColumnOrder) {
  load();
  execute("CREATE TABLE sale (zone TEXT, amount REAL, memo TEXT, qty INTEGER)");
  execute("INSERT INTO sale VALUES (?, ?, ?, ?)", {"north", 12.5, nullptr, 3});
  EXPECT_EQ(select("SELECT * FROM sale").dump(), R"([{"zone":"north","amount":12.5,"memo":null,"qty":3}])");
  EXPECT_EQ(select("SELECT * FROM sale WHERE zone = ?", {"south"}), json::array());
}

TEST_F(SqlServiceTest, BindsPlaceholdersPositionally) {
  load();
  EXPECT_EQ(select("SELECT ? AS a, ? AS b", {1}).dump(), R"([{"a":1,"b":null}])")
      << "missing values are NULL";
  EXPECT_EQ(select("SELECT ? AS a, ? AS b", {nullptr, 2}).dump(), R"([{"a":null,"b":2}])");
  EXPECT_EQ(ok("plugin:sql|select", {{"db", kDb}, {"query", "SELECT 1 AS one"}}).dump(), R"([{"one":1}])")
      << "values default to empty";
  EXPECT_THAT(execute_error("SELECT ? AS a", {1, 2}), HasSubstr("1 placeholders but 2 values"));
}

TEST_F(SqlServiceTest, RefusesAnythingButOneStatement) {
  load();
  EXPECT_THAT(execute_error("CREATE TABLE a (x); CREATE TABLE b (y)"),
              HasSubstr("more than one SQL statement"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_schema")[0]["n"], 0) << "nothing of it ran";
  EXPECT_THAT(execute_error("SELECT 1; garbage"), HasSubstr("more than one SQL statement"));
  EXPECT_THAT(execute_error("  -- only a comment"), HasSubstr("holds no SQL statement"));
  EXPECT_THAT(execute_error(std::string("SELECT 1\0; DROP TABLE x", 23)), HasSubstr("NUL"));

  // Trailing separators and comments are not a second statement.
  EXPECT_EQ(select("SELECT 1 AS one; -- done\n ; /* really */"), json::array({{{"one", 1}}}));
  EXPECT_EQ(select("SELECT 1 AS one; /* unterminated"), json::array({{{"one", 1}}}));
}

// The page decides by the code (and SQLite's result code name), never by the message.
TEST_F(SqlServiceTest, FailuresCarrySqliteMessagesAndCodes) {
  struct Case {
    std::string query;
    std::string message;
    std::string code;
    std::string sqlite_code;
  };
  const std::vector<Case> cases = {
      {"ALTER TABLE product ADD COLUMN name TEXT", "duplicate column name: name", "duplicate_column",
       "SQLITE_ERROR"},
      {"SELEC 1", "syntax error", "sqlite_error", "SQLITE_ERROR"},
      {"SELECT * FROM missing", "no such table: missing", "sqlite_error", "SQLITE_ERROR"},
      {"INSERT INTO product (id, name) VALUES (1, 'again')", "UNIQUE constraint failed: product.id",
       "sqlite_error", "SQLITE_CONSTRAINT_PRIMARYKEY"},
      {"INSERT INTO product (id, name, code) VALUES (2, 'other', 'c1')",
       "UNIQUE constraint failed: product.code", "sqlite_error", "SQLITE_CONSTRAINT_UNIQUE"},
      {"INSERT INTO product (id, name) VALUES (2, NULL)", "NOT NULL constraint failed: product.name",
       "sqlite_error", "SQLITE_CONSTRAINT_NOTNULL"},
      {"SELECT json('not json')", "malformed JSON", "invalid_json", "SQLITE_ERROR"},
  };
  load();
  execute("CREATE TABLE product (id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT UNIQUE)");
  execute("INSERT INTO product VALUES (1, 'first', 'c1')");
  for (const auto& c : cases) {
    auto outcome = call("plugin:sql|execute", {{"db", kDb}, {"query", c.query}});
    ASSERT_FALSE(outcome.ok) << c.query;
    EXPECT_THAT(outcome.error, HasSubstr(c.message)) << c.query;
    EXPECT_EQ(outcome.code, c.code) << c.query;
    EXPECT_EQ(outcome.details, (json{{"sqliteCode", c.sqlite_code}})) << c.query;
  }
  // Failures that are not SQLite's keep the generic code.
  auto unloaded = call("plugin:sql|execute", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(unloaded.code, "command_failed");
  EXPECT_EQ(unloaded.details, json::object());
}

TEST_F(SqlServiceTest, ChecksArguments) {
  load();
  EXPECT_EQ(error("plugin:sql|load", json::object()), "argument db must be a string");
  EXPECT_EQ(error("plugin:sql|execute", {{"db", kDb}, {"query", 5}}), "argument query must be a string");
  EXPECT_EQ(error("plugin:sql|select", {{"db", kDb}, {"query", "SELECT 1"}, {"values", {{"a", 1}}}}),
            "argument values must be an array");
  EXPECT_EQ(error("plugin:sql|select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}),
            "database sqlite:other.db is not loaded");
}

TEST_F(SqlServiceTest, CloseEndsTheDatabaseUntilItIsLoadedAgain) {
  load();
  execute("CREATE TABLE kept (x INTEGER)");
  execute("INSERT INTO kept VALUES (7)");
  EXPECT_EQ(ok("plugin:sql|close", {{"db", kDb}}), nullptr);

  EXPECT_EQ(execute_error("SELECT 1"), "database sqlite:test.db is not loaded");
  EXPECT_EQ(error("plugin:sql|close", {{"db", kDb}}), "database sqlite:test.db is not loaded");

  load();
  EXPECT_EQ(select("SELECT x FROM kept"), json::array({{{"x", 7}}}));
}

TEST_F(SqlServiceTest, RefusesTransactionsThatWouldStayOpenOnAPooledConnection) {
  load();
  execute("PRAGMA journal_mode = WAL");
  execute("CREATE TABLE t (x INTEGER)");
  EXPECT_THAT(execute_error("BEGIN IMMEDIATE"), HasSubstr("transactions are not supported"));
  EXPECT_THAT(execute_error("SAVEPOINT s"), HasSubstr("transactions are not supported"));
  // Had the write lock stayed with one connection, these would wait and then fail as locked.
  for (int i = 0; i < 8; ++i) execute("INSERT INTO t VALUES (?)", {i});
  EXPECT_EQ(select("SELECT count(*) AS n FROM t")[0]["n"], 8);
}

TEST_F(SqlServiceTest, ForeignKeysSentOnceReachEveryPooledConnection) {
  load();
  execute("PRAGMA journal_mode = WAL");
  execute("PRAGMA synchronous = NORMAL");  // fewer disk flushes; another replayed setting
  execute("PRAGMA foreign_keys = ON");
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(select("PRAGMA foreign_keys"), json::array({{{"foreign_keys", 1}}})) << "statement " << i;
  }

  execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  execute(
      "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id) ON DELETE "
      "CASCADE)");
  constexpr int kParents = 160;
  for (int i = 1; i <= kParents; ++i) {
    execute("INSERT INTO parent (id) VALUES (?)", {i});
    execute("INSERT INTO child (parent_id) VALUES (?)", {i});
  }

  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int id = t + 1; id <= kParents; id += kThreads) {
        auto outcome = call("plugin:sql|execute",
                            {{"db", kDb}, {"query", "DELETE FROM parent WHERE id = ?"}, {"values", {id}}});
        if (!outcome.ok) failures[t] = outcome.error;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(select("SELECT count(*) AS n FROM child")[0]["n"], 0);

  // A later value replaces the earlier one on every connection.
  execute("PRAGMA foreign_keys = OFF");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(select("PRAGMA foreign_keys")[0]["foreign_keys"], 0);
}

TEST_F(SqlServiceTest, ConcurrentInsertsAllLand) {
  load();
  execute("PRAGMA journal_mode = WAL");
  execute("PRAGMA synchronous = NORMAL");
  execute("CREATE TABLE entry (id INTEGER PRIMARY KEY, writer INTEGER, n INTEGER)");
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        auto outcome =
            call("plugin:sql|execute",
                 {{"db", kDb}, {"query", "INSERT INTO entry (writer, n) VALUES (?, ?)"}, {"values", {t, n}}});
        if (!outcome.ok) failures[t] = outcome.error;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(select("SELECT count(DISTINCT writer || '/' || n) AS n FROM entry")[0]["n"], kThreads * kEach);
}

// Writers of one database take turns inside the service instead of meeting on SQLite's write
// lock: with no busy timeout at all, every batch and every insert sent from many threads lands.
TEST(SqlServiceWriters, TakeTurnsInsteadOfFailingOnTheWriteLock) {
  TempDir temp;
  SqlService service([dir = temp.path()] { return dir; },
                     PoolOptions{.busy_timeout = std::chrono::milliseconds(0)});
  const std::string db = "sqlite:turns.db";
  const std::string insert = "INSERT INTO entry (writer, n) VALUES (?, ?)";
  service.load(db);
  service.execute(db, "PRAGMA journal_mode = WAL", json::array());
  service.execute(db, "CREATE TABLE entry (id INTEGER PRIMARY KEY, writer INTEGER, n INTEGER)",
                  json::array());
  constexpr int kThreads = 8;
  constexpr int kEach = 60;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        const json values = {t, n};
        try {
          if (n % 2 == 0) {
            service.batch(db, json::array({{{"query", insert}, {"values", values}}}));
          } else {
            service.execute(db, insert, values);
          }
        } catch (const bridge::CommandError& e) {
          failures[t] = e.what();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(service.select(db, "SELECT count(*) AS n FROM entry", json::array())[0]["n"], kThreads * kEach);
}

TEST_F(SqlServiceTest, InMemoryDatabaseKeepsItsTablesAcrossStatements) {
  EXPECT_EQ(load("sqlite::memory:"), "sqlite::memory:");
  auto run = [&](const std::string& cmd, const std::string& query) {
    return ok(cmd, {{"db", "sqlite::memory:"}, {"query", query}});
  };
  run("plugin:sql|execute", "CREATE TABLE m (x INTEGER)");
  run("plugin:sql|execute", "INSERT INTO m VALUES (1)");
  EXPECT_EQ(run("plugin:sql|select", "SELECT x FROM m"), json::array({{{"x", 1}}}));
  EXPECT_FALSE(fs::exists(config_dir_)) << "nothing is written to disk";
}

json statement(const std::string& query, json values = json::array()) {
  return {{"query", query}, {"values", std::move(values)}};
}

class SqlBatchTest : public SqlServiceTest {
 protected:
  SqlBatchTest() {
    load();
    execute("PRAGMA journal_mode = WAL");
    execute("CREATE TABLE stock (id TEXT PRIMARY KEY, name TEXT NOT NULL, qty REAL)");
    execute("INSERT INTO stock VALUES ('a', 'rice', 1), ('b', 'salt', 2)");
  }

  json batch(const json& statements) {
    return ok("plugin:sql|batch", {{"db", kDb}, {"statements", statements}});
  }
  std::string batch_error(const json& statements) {
    return error("plugin:sql|batch", {{"db", kDb}, {"statements", statements}});
  }
  json stock() { return select("SELECT id, name, qty FROM stock ORDER BY id"); }
};

TEST_F(SqlBatchTest, ReplacesATableAndAnswersRowsAffectedPerStatement) {
  auto results =
      batch({statement("DELETE FROM stock"), statement("INSERT INTO stock VALUES (?, ?, ?)", {"c", "oil", 3}),
             statement("INSERT OR REPLACE INTO stock VALUES (?, ?, ?)", {"c", "oil", 4}),
             statement("UPDATE stock SET qty = qty + 1 WHERE id = ?", {"missing"})});
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0]["rowsAffected"], 2);
  EXPECT_EQ(results[1]["rowsAffected"], 1);
  EXPECT_EQ(results[2]["rowsAffected"], 1);
  EXPECT_EQ(results[3]["rowsAffected"], 0);
  EXPECT_EQ(stock().dump(), R"([{"id":"c","name":"oil","qty":4.0}])");
  EXPECT_EQ(batch(json::array()), json::array()) << "an empty batch changes nothing";
}

TEST_F(SqlBatchTest, AFailingStatementUndoesTheWholeBatch) {
  const auto before = stock();
  struct Case {
    std::string name;
    json statements;
    std::string message;
    std::string code;
    json details;
  };
  const std::vector<Case> cases = {
      {"constraint",
       {statement("DELETE FROM stock"), statement("INSERT INTO stock VALUES ('c', 'oil', 1)"),
        statement("INSERT INTO stock VALUES ('c', 'oil again', 1)")},
       "UNIQUE constraint failed: stock.id (statement 3 of the batch)",
       "sqlite_error",
       {{"sqliteCode", "SQLITE_CONSTRAINT_PRIMARYKEY"}, {"statement", 3}}},
      {"not null",
       {statement("DELETE FROM stock"), statement("INSERT INTO stock VALUES (?, ?, ?)", {"d", nullptr, 1})},
       "NOT NULL constraint failed: stock.name (statement 2 of the batch)",
       "sqlite_error",
       {{"sqliteCode", "SQLITE_CONSTRAINT_NOTNULL"}, {"statement", 2}}},
      // A check that fails on purpose: json() of text that is not JSON.
      {"invalid json",
       {statement("SELECT json('held')"), statement("DELETE FROM stock")},
       "malformed JSON (statement 1 of the batch)",
       "invalid_json",
       {{"sqliteCode", "SQLITE_ERROR"}, {"statement", 1}}},
      {"syntax",
       {statement("DELETE FROM stock"), statement("INSERT INTO nowhere VALUES (1)")},
       "no such table",
       "sqlite_error",
       {{"sqliteCode", "SQLITE_ERROR"}, {"statement", 2}}},
      {"too many values",
       {statement("DELETE FROM stock"), statement("SELECT ?", {1, 2})},
       "1 placeholders",
       "command_failed",
       {{"statement", 2}}},
      {"malformed entry",
       {statement("DELETE FROM stock"), {{"query", 5}}},
       "argument query must be a string",
       "command_failed",
       json::object()},
      {"setting",
       {statement("DELETE FROM stock"), statement("PRAGMA foreign_keys = OFF")},
       "connection settings",
       "command_failed",
       json::object()},
      {"two statements",
       {statement("DELETE FROM stock; DELETE FROM stock")},
       "more than one SQL statement",
       "command_failed",
       {{"statement", 1}}},
  };
  for (const auto& c : cases) {
    auto outcome = call("plugin:sql|batch", {{"db", kDb}, {"statements", c.statements}});
    ASSERT_FALSE(outcome.ok) << c.name;
    EXPECT_THAT(outcome.error, HasSubstr(c.message)) << c.name;
    EXPECT_EQ(outcome.code, c.code) << c.name;
    EXPECT_EQ(outcome.details, c.details) << c.name;
    EXPECT_EQ(stock(), before) << c.name;
  }
}

TEST_F(SqlBatchTest, RefusesTransactionControlAndLeavesTheConnectionUsable) {
  const auto before = stock();
  for (const char* control : {"COMMIT", "BEGIN", "ROLLBACK", "SAVEPOINT s", "RELEASE s", "END"}) {
    auto message = batch_error({statement("DELETE FROM stock"), statement(control),
                                statement("INSERT INTO stock VALUES ('z', 'late', 0)")});
    EXPECT_THAT(message, HasSubstr("not authorized")) << control;
    EXPECT_EQ(stock(), before) << control << " ended the batch's transaction early";
  }
  // Had a connection kept an open transaction or its write lock, these would fail as locked.
  for (int i = 0; i < 8; ++i) execute("INSERT INTO stock VALUES (?, 'x', 0)", {"n" + std::to_string(i)});
  EXPECT_EQ(select("SELECT count(*) AS n FROM stock")[0]["n"], 10);
}

TEST_F(SqlBatchTest, SkipsOnlyTheStatementsMarkedSkippable) {
  json skippable = statement("INSERT INTO stock VALUES (?, ?, ?)", {"d", nullptr, 1});
  skippable["skipOnError"] = true;
  auto results = batch({statement("DELETE FROM stock"), statement("INSERT INTO stock VALUES ('c', 'oil', 1)"),
                        skippable, statement("INSERT INTO stock VALUES ('e', 'sugar', 5)")});
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[2]["error"], "NOT NULL constraint failed: stock.name");
  EXPECT_EQ(results[2]["rowsAffected"], 0);
  EXPECT_FALSE(results[3].contains("error"));
  EXPECT_EQ(stock().dump(), R"([{"id":"c","name":"oil","qty":1.0},{"id":"e","name":"sugar","qty":5.0}])");
}

// A sale takes stock with a guarded UPDATE and writes its rows after it; when the guard
// matches nothing (the stock no longer covers the sale) nothing of the batch may remain.
TEST_F(SqlBatchTest, AStatementThatMustChangeARowHoldsTheBatchBackWhenItChangesNone) {
  auto sale = [&](double quantity) {
    json take = statement("UPDATE stock SET qty = qty - ? WHERE id = 'b' AND qty >= ?", {quantity, quantity});
    take["requireChange"] = true;
    return json::array({statement("INSERT INTO stock VALUES ('log', 'sold', ?)", {quantity}), take,
                        statement("UPDATE stock SET name = 'sold out' WHERE id = 'b' AND qty = 0")});
  };
  const auto before = stock();
  auto refused = call("plugin:sql|batch", {{"db", kDb}, {"statements", sale(3)}});
  EXPECT_EQ(refused.error, "the statement changed no row (statement 2 of the batch)");
  EXPECT_EQ(refused.code, "no_row_changed");
  EXPECT_EQ(refused.details, (json{{"statement", 2}}));
  EXPECT_EQ(stock(), before);

  auto results = batch(sale(2));
  EXPECT_EQ(results[1]["rowsAffected"], 1);
  EXPECT_EQ(results[2]["rowsAffected"], 1) << "a later statement may still change nothing";
  EXPECT_EQ(stock().dump(), R"([{"id":"a","name":"rice","qty":1.0},{"id":"b","name":"sold out","qty":0.0},)"
                            R"({"id":"log","name":"sold","qty":2.0}])");
}

TEST_F(SqlBatchTest, BindsValuesInsteadOfSplicingThem) {
  const std::vector<std::string> texts = {
      "x'); DROP TABLE stock; --", "' OR 1=1 --", "\"; DELETE FROM stock; --", "?", "?1 ?2", "$name", "\\0",
  };
  json statements = json::array({statement("DELETE FROM stock")});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    statements.push_back(statement("INSERT INTO stock VALUES (?, ?, ?)", {std::to_string(i), texts[i], i}));
  }
  batch(statements);
  auto rows = stock();
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(rows[i]["name"], texts[i]);
}

TEST_F(SqlBatchTest, ConcurrentReadersSeeTheOldTableOrTheNewOneNeverAMix) {
  constexpr int kRows = 300;
  constexpr int kRounds = 40;
  auto replacement = [&](int round) {
    json statements = json::array({statement("DELETE FROM stock")});
    for (int i = 0; i < kRows; ++i) {
      statements.push_back(
          statement("INSERT INTO stock VALUES (?, ?, ?)", {std::to_string(i), "round", round}));
    }
    return statements;
  };
  batch(replacement(0));

  std::atomic<bool> done{false};
  std::vector<std::string> seen(3);
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < seen.size(); ++r) {
    readers.emplace_back([&, r] {
      while (!done) {
        auto outcome =
            call("plugin:sql|select",
                 {{"db", kDb}, {"query", "SELECT count(*) AS n, count(DISTINCT qty) AS rounds FROM stock"}});
        if (!outcome.ok) {
          seen[r] = outcome.error;
          return;
        }
        const auto& row = outcome.value[0];
        if (row["n"] != kRows || row["rounds"] != 1) {
          seen[r] = row.dump();
          return;
        }
      }
    });
  }
  for (int round = 1; round <= kRounds; ++round) batch(replacement(round));
  done = true;
  for (auto& reader : readers) reader.join();
  for (const auto& failure : seen) EXPECT_EQ(failure, "") << "a reader saw a partly replaced table";
  EXPECT_EQ(select("SELECT min(qty) AS lo, max(qty) AS hi FROM stock")[0].dump(), R"({"lo":40.0,"hi":40.0})");
}

TEST_F(SqlBatchTest, ChecksItsArguments) {
  EXPECT_EQ(error("plugin:sql|batch", {{"db", kDb}}), "argument statements must be an array");
  EXPECT_EQ(error("plugin:sql|batch", {{"db", kDb}, {"statements", {{"query", "SELECT 1"}}}}),
            "argument statements must be an array");
  EXPECT_THAT(batch_error({"SELECT 1"}), HasSubstr("must be an object (statement 1 of the batch)"));
  EXPECT_THAT(batch_error({{{"query", "SELECT 1"}, {"values", 3}}}), HasSubstr("values must be an array"));
  EXPECT_THAT(batch_error({{{"query", "SELECT 1"}, {"skipOnError", "yes"}}}), HasSubstr("must be a boolean"));
  EXPECT_THAT(batch_error({{{"query", "SELECT 1"}, {"requireChange", 1}}}), HasSubstr("must be a boolean"));
  EXPECT_EQ(error("plugin:sql|batch", {{"db", "sqlite:other.db"}, {"statements", json::array()}}),
            "database sqlite:other.db is not loaded");
}

// Statements come from the page; none of them may write a file outside the data folder, whether
// sent alone or inside a batch.
TEST_F(SqlBatchTest, StatementsCannotReachFilesOutsideTheFolder) {
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(outside);
  struct Case {
    std::string query;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ATTACH DATABASE '" + (outside / "attached.db").string() + "' AS elsewhere", "not authorized"},
      {"ATTACH DATABASE 'file:" + (outside / "uri.db").string() + "?mode=rwc' AS elsewhere",
       "not authorized"},
      {"ATTACH DATABASE ':memory:' AS scratch", "not authorized"},
      {"VACUUM INTO '" + (outside / "copy.db").string() + "'", "not authorized"},
      {"VACUUM main INTO '" + (config_dir_ / "copy-inside.db").string() + "'", "not authorized"},
      {"DETACH DATABASE temp", "not authorized"},
      {"SELECT load_extension('" + (outside / "evil.so").string() + "')", "not authorized"},
  };
  for (const Case& c : cases) {
    // Refused when prepared, or when run for VACUUM INTO, whose ATTACH happens as it runs.
    EXPECT_THAT(execute_error(c.query), AnyOf(HasSubstr("not authorized"), HasSubstr("authorization denied")))
        << "execute: " << c.query;
    EXPECT_THAT(batch_error({statement("DELETE FROM stock"), statement(c.query)}), Not(IsEmpty()))
        << "batch: " << c.query;
    // A batch must not lift the refusal for the statements that follow it.
    EXPECT_THAT(execute_error(c.query), AnyOf(HasSubstr("not authorized"), HasSubstr("authorization denied")))
        << "execute after a batch: " << c.query;
  }
  EXPECT_TRUE(fs::is_empty(outside)) << "no file was written outside the folder";
  EXPECT_FALSE(fs::exists(config_dir_ / "copy-inside.db"));
  EXPECT_EQ(stock().size(), 2u) << "the refused batches changed nothing";

  execute("VACUUM");  // compacting the database itself stays possible
  EXPECT_EQ(stock().size(), 2u);
}

TEST_F(SqlServiceTest, RefusesADatabasePathThatASymbolicLinkLeadsOutOfTheFolder) {
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(config_dir_);
  fs::create_symlink(outside / "target.db", config_dir_ / "linked.db");
  fs::create_directory_symlink(outside, config_dir_ / "linked-folder");
  for (const std::string& db :
       std::vector<std::string>{"sqlite:linked.db", "sqlite:linked-folder/inner.db"}) {
    EXPECT_THAT(error("plugin:sql|load", {{"db", db}}),
                HasSubstr("must stay inside the configuration folder"))
        << db;
    EXPECT_THAT(error("plugin:sql|execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}}),
                HasSubstr("not loaded"))
        << db;
  }
  EXPECT_TRUE(fs::is_empty(outside)) << "no file was created through the links";

  // A link that stays inside the folder is followed as before.
  fs::create_directories(config_dir_ / "real");
  fs::create_directory_symlink(config_dir_ / "real", config_dir_ / "alias");
  EXPECT_EQ(load("sqlite:alias/inside.db"), "sqlite:alias/inside.db");
  EXPECT_TRUE(fs::is_regular_file(config_dir_ / "real" / "inside.db"));
}

TEST(ConnectionPool, AStatementWaitsForAConnectionOnlyUpToTheLimit) {
  TempDir temp;
  ConnectionPool pool("sqlite:wait.db", DatabaseLocation{false, temp.path() / "wait.db"},
                      PoolOptions{.size = 1, .wait_limit = std::chrono::milliseconds(50)});
  {
    auto held = pool.acquire();
    try {
      pool.acquire();
      ADD_FAILURE() << "a second lease of a one-connection pool was handed out";
    } catch (const bridge::CommandError& e) {
      EXPECT_THAT(e.what(), HasSubstr("database sqlite:wait.db is busy"));
    }
  }
  EXPECT_NO_THROW(pool.acquire()) << "the connection is free again once given back";
}

TEST(ConnectionSetting, RecognisesPragmasThatBelongToOneConnection) {
  struct Case {
    std::string sql;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {"PRAGMA foreign_keys = ON", "foreign_keys"},
      {"  pragma FOREIGN_KEYS=1;", "foreign_keys"},
      {"/* setup */ PRAGMA busy_timeout = 100", "busy_timeout"},
      {"PRAGMA main.cache_size(-2000)", "main.cache_size"},
      {"PRAGMA \"synchronous\" = NORMAL", "synchronous"},
      {"PRAGMA temp_store = MEMORY", "temp_store"},
      {"PRAGMA recursive_triggers = 1", "recursive_triggers"},
      {"PRAGMA foreign_keys", std::nullopt},        // a query, not a setting
      {"PRAGMA journal_mode = WAL", std::nullopt},  // stored in the file
      {"PRAGMA locking_mode = EXCLUSIVE", std::nullopt},
      {"SELECT 'PRAGMA foreign_keys = ON'", std::nullopt},
      {"PRAGMAfoo = 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(connection_setting_key(c.sql), c.key) << c.sql;
}

}  // namespace
}  // namespace korvani::sql
