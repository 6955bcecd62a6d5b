// Cost of the local SQL path. Each pair names its baseline first:
//   BM_Insert_Direct / BM_Insert_Service: one INSERT through a prepared SQLite statement
//     versus the same INSERT through the sql service (pool, parsing, binding, JSON result).
//     Each commit waits for the disk, which hides most of the service's own cost, so
//   BM_Select_Direct / BM_Select_Service do the same for a lookup by key that never
//     touches the disk.
//   BM_Insert10k_Transaction / BM_Insert10k_Autocommit: 10,000 inserts in one transaction
//     versus one commit each, directly on SQLite.
// All databases use the host's settings: a file in a folder of its own, write-ahead log,
// foreign keys on, 5 s busy timeout.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "direct_sqlite.hpp"
#include "services/sql/sql_service.hpp"

namespace {

using korvani::bench::check;
using korvani::bench::DirectDb;
using korvani::bench::kCreate;
using korvani::bench::kInsert;
using korvani::bench::TempDir;

namespace fs = std::filesystem;
using korvani::json;

constexpr int kBatchRows = 10'000;

void BM_Insert_Direct(benchmark::State& state) {
  TempDir dir;
  DirectDb db(dir.path() / "bench.db");
  std::int64_t n = 0;
  for (auto _ : state) db.insert(n++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Insert_Direct)->Unit(benchmark::kMicrosecond);

void BM_Insert_Service(benchmark::State& state) {
  TempDir dir;
  korvani::sql::SqlService service([&] { return dir.path(); });
  const std::string db = service.load("sqlite:bench.db");
  service.execute(db, "PRAGMA journal_mode = WAL", json::array());
  service.execute(db, "PRAGMA foreign_keys = ON", json::array());
  service.execute(db, kCreate, json::array());
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        service.execute(db, kInsert, json::array({"rice", static_cast<double>(n++) + 0.5})));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Insert_Service)->Unit(benchmark::kMicrosecond);

constexpr const char* kSelect = "SELECT id, name, qty FROM item WHERE id = ?";
constexpr std::int64_t kSelectRows = 1000;

void BM_Select_Direct(benchmark::State& state) {
  TempDir dir;
  DirectDb db(dir.path() / "bench.db");
  for (std::int64_t i = 0; i < kSelectRows; ++i) db.insert(i);
  sqlite3_stmt* select = nullptr;
  check(db.handle(), sqlite3_prepare_v2(db.handle(), kSelect, -1, &select, nullptr), "prepare");
  std::int64_t n = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(select, 1, n++ % kSelectRows + 1);
    check(db.handle(), sqlite3_step(select), "select");
    benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
    benchmark::DoNotOptimize(sqlite3_column_double(select, 2));
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Select_Direct)->Unit(benchmark::kMicrosecond);

void BM_Select_Service(benchmark::State& state) {
  TempDir dir;
  {
    DirectDb seed(dir.path() / "bench.db");
    for (std::int64_t i = 0; i < kSelectRows; ++i) seed.insert(i);
  }
  korvani::sql::SqlService service([&] { return dir.path(); });
  const std::string db = service.load("sqlite:bench.db");
  service.execute(db, "PRAGMA foreign_keys = ON", json::array());
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.select(db, kSelect, json::array({n++ % kSelectRows + 1})));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Select_Service)->Unit(benchmark::kMicrosecond);

void insert_batch(benchmark::State& state, bool one_transaction) {
  TempDir dir;
  DirectDb db(dir.path() / "bench.db");
  for (auto _ : state) {
    if (one_transaction) db.exec("BEGIN");
    for (int i = 0; i < kBatchRows; ++i) db.insert(i);
    if (one_transaction) db.exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kBatchRows);
}

void BM_Insert10k_Transaction(benchmark::State& state) { insert_batch(state, true); }
BENCHMARK(BM_Insert10k_Transaction)->Unit(benchmark::kMillisecond);

// Every commit waits for the disk, so a single round takes long (about a minute on a
// slow virtual disk); the benchmark library then runs just that one.
void BM_Insert10k_Autocommit(benchmark::State& state) { insert_batch(state, false); }
BENCHMARK(BM_Insert10k_Autocommit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
