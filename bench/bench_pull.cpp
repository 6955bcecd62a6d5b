// Cost of writing a pulled table into the local store:
//   BM_Pull100k_Direct: 100,000 sale rows inserted into an empty table in one transaction
//     through one prepared SQLite statement.
//   BM_Pull100k_Batch: the same rows as the sync pull sends them, one "plugin:sql|batch"
//     request (a DELETE, then one INSERT OR REPLACE per row with its values), parsed from
//     JSON text and run by the sql service.
// Both tables carry the sale table's indexes; both start empty in every round.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "direct_sqlite.hpp"
#include "services/sql/sql_service.hpp"

namespace {

using korvani::json;
using korvani::bench::check;
using korvani::bench::TempDir;

// Rows written per round; it also multiplies the iteration count for the item rate, so both
// benchmarks report rows per second.
constexpr int kRows = 100'000;

// Created only if absent; the Direct benchmark runs it through prepare_schema and the Batch
// benchmark through the sql service, so both stores carry the same table and indexes.
constexpr const char* kCreateSales = R"(CREATE TABLE IF NOT EXISTS item_sales (
  id TEXT PRIMARY KEY, businessId TEXT NOT NULL, branchId TEXT, stockItemId TEXT NOT NULL,
  itemName TEXT NOT NULL, category TEXT, unit TEXT, clientName TEXT, quantity REAL NOT NULL,
  soldQuantity REAL, soldUnit TEXT, unitPrice REAL, totalAmount REAL, staffName TEXT,
  staffUid TEXT, timestamp TEXT NOT NULL, idempotencyKey TEXT, client_transaction_id TEXT,
  device_id TEXT, client_created_at TEXT, server_received_at TEXT, updatedAt TEXT, deletedAt TEXT))";
// Every insert also updates this index on business and time, so its upkeep is part of the measured
// cost.
constexpr const char* kIndexTime =
    "CREATE INDEX IF NOT EXISTS idx_item_sales_time ON item_sales (businessId, timestamp DESC)";
// Partial unique index that leaves out rows whose client_transaction_id is NULL; sale_values puts
// each row's own id there, so the 100,000 rows never collide in it.
constexpr const char* kIndexClient =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_item_sales_client ON item_sales (businessId, "
    "client_transaction_id) WHERE client_transaction_id IS NOT NULL";
// 23 columns and 23 placeholders, in the order sale_values returns its values; OR REPLACE makes a
// rerun of the same ids overwrite rows instead of failing.
constexpr const char* kInsertSale =
    "INSERT OR REPLACE INTO item_sales (id, businessId, branchId, stockItemId, itemName, category, "
    "unit, clientName, quantity, soldQuantity, soldUnit, unitPrice, totalAmount, staffName, staffUid, "
    "timestamp, idempotencyKey, client_transaction_id, device_id, client_created_at, "
    "server_received_at, updatedAt, deletedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?)";

// Appends n, zero-padded to twelve digits, after the prefix and a fixed middle; n = 42 ends in
// 000000000042, and the longest prefix used here plus the tail stays well under 64 characters.
std::string uuid_like(const char* prefix, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s-4b1e-9c7a-%012d", prefix, n);
  return text;
}

// One sale row as the cloud returns it, in the insert's column order.
json sale_values(int n) {
  // The same id also fills idempotencyKey and client_transaction_id, so each row is unique under
  // both the primary key and the partial unique index.
  const std::string id = uuid_like("5f0c2a8e-1b7d", n);
  // Minutes run from 10 to 59, so they always have two digits; n = 57 gives minute 17 (10 + 57 %
  // 50).
  const std::string time = "2024-06-10T09:" + std::to_string(10 + n % 50) + ":00.000Z";
  // Quantity cycles through 1 to 7; n = 9 gives 3, and the total amount below becomes 96000.
  const double quantity = 1 + n % 7;
  // 23 values; the stock item id repeats every 400 rows, and the final deletedAt is null.
  return json::array({id,
                      "3a9d6c1e-2f4b-4e8a-b7d5-0c1e2f3a4b5c",
                      "7e8f9a0b-1c2d-4e3f-8a9b-0c1d2e3f4a5b",
                      uuid_like("9b8a7c6d-5e4f", n % 400),
                      "Cement 50kg bag",
                      "building",
                      "bag",
                      "Walk-in",
                      quantity,
                      quantity,
                      "bag",
                      32000.0,
                      32000.0 * quantity,
                      "Amina",
                      "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f",
                      time,
                      id,
                      id,
                      "d4e5f6a7-b8c9-4d0e-9f1a-2b3c4d5e6f7a",
                      time,
                      time,
                      time,
                      nullptr});
}

// Runs the table and both index statements straight on a connection; only the Direct benchmark
// uses it.
void prepare_schema(sqlite3* db) {
  for (const char* sql : {kCreateSales, kIndexTime, kIndexClient}) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
  }
}

// Null binds NULL, a string binds its bytes, and any other value is read as a double, so it suits
// only the values sale_values builds.
void bind_json(sqlite3_stmt* stmt, int index, const json& value) {
  if (value.is_null()) {
    sqlite3_bind_null(stmt, index);
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // With SQLITE_STATIC SQLite keeps pointing at the JSON string, so the row must outlive the
    // step; the rows vector lives through the whole benchmark.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_double(stmt, index, value.get<double>());
  }
}

void BM_Pull100k_Direct(benchmark::State& state) {
  TempDir dir;
  korvani::bench::DirectDb db(dir.path() / "bench.db");
  prepare_schema(db.handle());
  // All rows are built before timing starts, so only binding, stepping and the commit are
  // measured.
  std::vector<json> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) rows.push_back(sale_values(i));
  sqlite3_stmt* insert = nullptr;
  check(db.handle(), sqlite3_prepare_v2(db.handle(), kInsertSale, -1, &insert, nullptr), "prepare");
  for (auto _ : state) {
    // Emptying the table is left untimed, so each round inserts into an empty table.
    state.PauseTiming();
    db.exec("DELETE FROM item_sales");
    state.ResumeTiming();
    // BEGIN IMMEDIATE takes the write lock at once; one transaction around all rows is what this
    // baseline measures.
    db.exec("BEGIN IMMEDIATE");
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < row.size(); ++c) bind_json(insert, static_cast<int>(c + 1), row[c]);
      check(db.handle(), sqlite3_step(insert), "insert");
      // Reset lets the statement run again; old bindings stay, but every column is rebound for the
      // next row.
      sqlite3_reset(insert);
    }
    db.exec("COMMIT");
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Pull100k_Direct)->Unit(benchmark::kMillisecond);

void BM_Pull100k_Batch(benchmark::State& state) {
  TempDir dir;
  // The directory provider captures dir by reference; dir lives until the function returns, past
  // every use of service.
  korvani::sql::SqlService service([&] { return dir.path(); });
  const std::string db = service.load("sqlite:bench.db");
  service.execute(db, "PRAGMA journal_mode = WAL", json::array());
  service.execute(db, "PRAGMA foreign_keys = ON", json::array());
  for (const char* sql : {kCreateSales, kIndexTime, kIndexClient}) service.execute(db, sql, json::array());

  // The batch opens with a DELETE, as the pull sends it, followed by one insert per row.
  json statements = json::array({{{"query", "DELETE FROM item_sales"}}});
  for (int i = 0; i < kRows; ++i) {
    statements.push_back({{"query", kInsertSale}, {"values", sale_values(i)}, {"skipOnError", true}});
  }
  // Serialized once; each round parses it back, so JSON parsing is part of the timed cost.
  const std::string request = json{{"db", db}, {"statements", std::move(statements)}}.dump();

  for (auto _ : state) {
    state.PauseTiming();
    // This untimed delete empties the table before the timed batch, whose own DELETE then finds
    // nothing to remove.
    service.execute(db, "DELETE FROM item_sales", json::array());
    state.ResumeTiming();
    auto args = json::parse(request);
    benchmark::DoNotOptimize(service.batch(args["db"].get<std::string>(), args["statements"]));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Pull100k_Batch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
