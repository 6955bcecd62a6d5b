// Cost of recording one sale line. Each pair names its baseline first:
//   BM_LocalSale_Direct / BM_LocalSale_Bridge: the desktop's three statements of a stock item sale
//     (the guarded relative deduction, the sale row, the queued change) in one transaction, either
//     as prepared statements straight on SQLite between BEGIN IMMEDIATE and COMMIT, or as the page
//     sends them: one "plugin:sql|batch" through the host's dispatcher in this process (worker
//     hand-off, JSON arguments and results, statement preparation, the transaction).
//   BM_CloudSale_Direct / BM_CloudSale_Rest: one call of korvani_sell_stock_item_safe as a
//     signed-in store owner, either sent straight through libpq in a transaction with the request
//     role and claims, or as POST /rest/v1/rpc/korvani_sell_stock_item_safe through korvani-cloud
//     over one keep-alive HTTP connection (token check, function lookup, argument binding).
//   BM_CloudCart_Direct / BM_CloudCart_Rest: the same two ways for one call of
//     korvani_record_cart_sale with a paid cart of 20 lines, as the counter sends it in web mode.
// Every sale carries a new idempotency key, so each call does the full work.
// The program starts its own PostgreSQL cluster and korvani-cloud (cloud_fixture.hpp).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "cloud_fixture.hpp"
#include "direct_sqlite.hpp"
#include "services/sql/sql_service.hpp"

namespace {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using korvani::json;
using korvani::bench::check;
using korvani::bench::TempDir;

// ---------------------------------------------------------------------------------------------
// The local sale

// The columns of the local tables a sale writes, as the desktop's schema has them.
constexpr const char* kLocalSchema[] = {
    "CREATE TABLE stock_items (id TEXT PRIMARY KEY, businessId TEXT NOT NULL, name TEXT NOT NULL, "
    "category TEXT NOT NULL DEFAULT 'other', purchasePrice REAL NOT NULL DEFAULT 0, "
    "price REAL NOT NULL DEFAULT 0, quantity REAL NOT NULL DEFAULT 0, unit TEXT, updatedAt TEXT)",
    "CREATE TABLE item_sales (id TEXT PRIMARY KEY, businessId TEXT NOT NULL, branchId TEXT, "
    "stockItemId TEXT NOT NULL, itemName TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'other', unit TEXT, "
    "clientName TEXT NOT NULL DEFAULT '', quantity REAL NOT NULL, soldQuantity REAL, soldUnit TEXT, "
    "selectedUnitId TEXT, conversionToSmallestUnit REAL, quantityInSmallestUnit REAL, "
    "unitPrice REAL NOT NULL DEFAULT 0, totalAmount REAL NOT NULL DEFAULT 0, unitCostPrice REAL, "
    "totalCostPrice REAL, profit REAL, staffName TEXT NOT NULL DEFAULT '', staffUid TEXT NOT NULL DEFAULT "
    "'', "
    "timestamp TEXT NOT NULL, idempotencyKey TEXT, client_transaction_id TEXT, device_id TEXT, "
    "client_created_at TEXT, server_received_at TEXT, updatedAt TEXT, deletedAt TEXT)",
    "CREATE UNIQUE INDEX idx_item_sales_client_transaction ON item_sales (businessId, client_transaction_id) "
    "WHERE client_transaction_id IS NOT NULL",
    "CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, "
    "table_name TEXT NOT NULL, row_id TEXT NOT NULL, payload TEXT NOT NULL, timestamp TEXT NOT NULL, "
    "device_id TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', attempts INTEGER NOT NULL DEFAULT 0, "
    "last_attempt_at TEXT, synced_at TEXT, checkpoint_id TEXT, batch_id TEXT, operation_order INTEGER, "
    "dependency_order INTEGER, last_error TEXT)",
    // Enough stock that no run ever sells out.
    "INSERT INTO stock_items (id, businessId, name, category, purchasePrice, price, quantity, unit) "
    "VALUES ('item-nails', 'store-kato', 'Nails', 'hardware', 800, 1000, 1e15, 'Piece')",
};

// Subtracts only when enough stock remains; values bind as amount, time, id and the amount again.
// With stock 10 and amount 6 the row changes; with stock 4 nothing changes, which the Direct check
// and requireChange both treat as failure.
constexpr const char* kDeduct =
    "UPDATE stock_items SET quantity = quantity - ?, updatedAt = ? WHERE id = ? AND quantity >= ?";
// 29 columns and 29 placeholders, matching the order of LocalSale::row.
constexpr const char* kInsertSale =
    "INSERT INTO item_sales (\"id\", \"businessId\", \"branchId\", \"stockItemId\", \"itemName\", "
    "\"category\", \"unit\", \"clientName\", \"quantity\", \"soldQuantity\", \"soldUnit\", "
    "\"selectedUnitId\", \"conversionToSmallestUnit\", \"quantityInSmallestUnit\", \"unitPrice\", "
    "\"totalAmount\", \"unitCostPrice\", \"totalCostPrice\", \"profit\", \"staffName\", \"staffUid\", "
    "\"timestamp\", \"idempotencyKey\", \"client_transaction_id\", \"device_id\", \"client_created_at\", "
    "\"server_received_at\", \"updatedAt\", \"deletedAt\") "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Eight placeholders; status, attempts, batch_id and dependency_order are fixed in the text, and
// LocalSale::change supplies the rest in order.
constexpr const char* kEnqueue =
    "INSERT INTO sync_queue (type, table_name, row_id, payload, timestamp, device_id, status, attempts, "
    "checkpoint_id, batch_id, operation_order, dependency_order) "
    "VALUES (?, ?, ?, ?, ?, ?, 'pending', 0, ?, NULL, ?, NULL)";

// Every sale shares this time and device, so only the id and the operation order differ between
// sales.
constexpr const char* kNow = "2024-06-10T09:30:00.000Z";
constexpr const char* kDevice = "5f0c2a8e-1b7d-4c3e-9a6f-2d8b1e0c7a45";

// The values of one sale of one box of six, under its own id, as the page binds them.
struct LocalSale {
  // Serves as row id, idempotency key, client transaction id and queue checkpoint, so a fresh n
  // keeps all of them unique.
  std::string id;
  // Each array binds kDeduct, kInsertSale and kEnqueue in turn, and its order must match that
  // statement's placeholders.
  json deduct;
  json row;
  json change;
};

// One Box converts to six pieces, so the sale deducts 6 with a sold quantity of 1.
LocalSale local_sale(std::int64_t n) {
  LocalSale sale;
  sale.id = "sale-" + std::to_string(n);
  sale.deduct = json::array({6, kNow, "item-nails", 6});
  // Price 5500 against cost 4800 gives the profit of 700; quantity and quantityInSmallestUnit are
  // both 6 pieces.
  sale.row = json::array({sale.id,   "store-kato",
                          nullptr,   "item-nails",
                          "Nails",   "hardware",
                          "Piece",   "Musa",
                          6,         1,
                          "Box",     "unit-box",
                          6,         6,
                          5500,      5500,
                          4800,      4800,
                          700,       "Amina",
                          "u-amina", kNow,
                          sale.id,   sale.id,
                          kDevice,   kNow,
                          nullptr,   kNow,
                          nullptr});
  // The same sale as a JSON object, stored as text in the queue's payload column.
  const json payload = {{"id", sale.id},
                        {"businessId", "store-kato"},
                        {"branchId", nullptr},
                        {"stockItemId", "item-nails"},
                        {"itemName", "Nails"},
                        {"category", "hardware"},
                        {"unit", "Piece"},
                        {"clientName", "Musa"},
                        {"quantity", 6},
                        {"soldQuantity", 1},
                        {"soldUnit", "Box"},
                        {"unitPrice", 5500},
                        {"totalAmount", 5500},
                        {"staffName", "Amina"},
                        {"staffUid", "u-amina"},
                        {"timestamp", kNow},
                        {"idempotencyKey", sale.id},
                        {"client_transaction_id", sale.id},
                        {"device_id", kDevice},
                        {"client_created_at", kNow},
                        {"server_received_at", nullptr},
                        {"updatedAt", kNow}};
  // The operation order is a fixed base plus n, so later sales sort after earlier ones.
  sale.change = json::array(
      {"SELL_STOCK_ITEM", "item_sales", sale.id, payload.dump(), kNow, kDevice, sale.id, 1718011800000 + n});
  return sale;
}

// Owns one prepared statement and finalizes it on destruction; copying is deleted so no two owners
// finalize the same handle.
class Prepared {
 public:
  Prepared(sqlite3* db, const char* sql) : db_(db) {
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr), sql);
  }
  ~Prepared() { sqlite3_finalize(stmt_); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  // Binds the JSON values in order and steps to the end; returns the number of rows produced.
  int run(const json& values) {
    // SQLite numbers placeholders from 1, hence i + 1.
    for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
    int rows = 0;
    // Steps until no more rows come; the final code, not SQLITE_ROW, is what goes to check.
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) ++rows;
    check(db_, rc, "step");
    // Reset lets the next run step again; old bindings stay, but run rebinds every value it is
    // given.
    sqlite3_reset(stmt_);
    return rows;
  }

 private:
  // Integers bind as int64, other numbers as double, null as NULL, and anything else must be a
  // string or get_ref throws.
  void bind(int index, const json& value) {
    if (value.is_null()) {
      sqlite3_bind_null(stmt_, index);
    } else if (value.is_number_integer()) {
      sqlite3_bind_int64(stmt_, index, value.get<std::int64_t>());
    } else if (value.is_number()) {
      sqlite3_bind_double(stmt_, index, value.get<double>());
    } else {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, so the JSON value may go away after binding.
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }

  // Kept only to report errors through check.
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void BM_LocalSale_Direct(benchmark::State& state) {
  TempDir dir;
  korvani::bench::DirectDb db(dir.path() / "korvani-local.db");
  // A new temporary directory each time the function is called, so ids restarting at 0 never meet
  // earlier rows.
  for (const char* sql : kLocalSchema) db.exec(sql);
  // Prepared once outside the loop, so preparation stays out of the Direct cost, while the bridge
  // path pays it.
  Prepared deduct(db.handle(), kDeduct);
  Prepared insert(db.handle(), kInsertSale);
  Prepared enqueue(db.handle(), kEnqueue);
  std::int64_t n = 0;
  for (auto _ : state) {
    // Building the sale's JSON is untimed in both local benchmarks.
    state.PauseTiming();
    const LocalSale sale = local_sale(n++);
    state.ResumeTiming();
    db.exec("BEGIN IMMEDIATE");
    deduct.run(sale.deduct);
    // sqlite3_changes counts the rows changed by the most recent UPDATE, so anything but 1 means
    // the stock guard refused the sale.
    if (sqlite3_changes(db.handle()) != 1) throw std::runtime_error("the deduction did not apply");
    insert.run(sale.row);
    enqueue.run(sale.change);
    db.exec("COMMIT");
  }
  // One item per sale, so the rate is sales per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalSale_Direct)->Unit(benchmark::kMicrosecond);

// Drops every event; the dispatcher needs a sink for each command, and nothing here listens.
class NoEvents : public korvani::bridge::EventSink {
 public:
  void deliver(std::uint64_t, json) override {}
};

// The host's dispatcher with its sql service; each command is awaited like the page awaits it.
class LocalBridge {
 public:
  // Members are built in declaration order, so dir_ exists before the provider lambda copies its
  // path; the loaded handle goes to db_ for every later command.
  LocalBridge() : dispatcher_(korvani::bridge::Permissions::main_window()) {
    korvani::sql::register_sql_service(dispatcher_, [dir = dir_.path()] { return dir; });
    db_ = invoke("plugin:sql|load", {{"db", "sqlite:korvani-local.db"}});
    for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON"})
      execute(sql, json::array());
    // The same schema and seed row as the Direct benchmark, sent through the bridge.
    for (const char* sql : kLocalSchema) execute(sql, json::array());
  }

  json execute(const char* sql, const json& values) {
    return invoke("plugin:sql|execute", {{"db", db_}, {"query", sql}, {"values", values}});
  }
  // One sale as the page sends it: the deduction must change its row or nothing is kept.
  json sell(const LocalSale& sale) {
    // The three statements in the Direct order; only the deduction carries requireChange.
    const json statements =
        json::array({{{"query", kDeduct}, {"values", sale.deduct}, {"requireChange", true}},
                     {{"query", kInsertSale}, {"values", sale.row}},
                     {{"query", kEnqueue}, {"values", sale.change}}});
    return invoke("plugin:sql|batch", {{"db", db_}, {"statements", statements}});
  }

 private:
  // Turns the dispatcher's callback into a blocking call: the future waits until the callback sets
  // the outcome, so the promise captured by reference is alive when it fires.
  json invoke(const std::string& cmd, json args) {
    std::promise<korvani::bridge::Outcome> answered;
    auto outcome = answered.get_future();
    dispatcher_.invoke(cmd, std::move(args), events_, [&answered](korvani::bridge::Outcome result) {
      answered.set_value(std::move(result));
    });
    korvani::bridge::Outcome result = outcome.get();
    // A failed outcome becomes an exception naming the command, which ends the benchmark.
    if (!result.ok) throw std::runtime_error(cmd + ": " + result.error);
    return std::move(result.value);
  }

  // dir_ and events_ are declared before dispatcher_, so they are destroyed after it.
  TempDir dir_;
  NoEvents events_;
  korvani::bridge::Dispatcher dispatcher_;
  // Whatever plugin:sql|load returned, passed back unchanged as "db".
  json db_;
};

void BM_LocalSale_Bridge(benchmark::State& state) {
  LocalBridge bridge;
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const LocalSale sale = local_sale(n++);
    state.ResumeTiming();
    // DoNotOptimize keeps the result, and with it the call, from being dropped.
    benchmark::DoNotOptimize(bridge.sell(sale));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalSale_Bridge)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The cloud sale

using korvani::bench::CloudFixture;
using korvani::bench::exec;
using korvani::bench::kOwner;
using korvani::bench::kPublishableKey;
using korvani::bench::query_value;

// Set by main only while the benchmarks run, after the cluster and the service have started.
CloudFixture* cloud = nullptr;

// The arguments of one web sale of one box of six, under its own key.
json cloud_sale(const std::string& key) {
  // The key is both idempotency key and client transaction id, so each new key records a new sale.
  return {{"p_business_id", "bench-store"},
          {"p_stock_item_id", "bench-nails"},
          {"p_client_name", "Musa"},
          {"p_quantity", 6},
          {"p_staff_name", "Owner"},
          {"p_staff_uid", kOwner},
          {"p_sold_quantity", 1},
          {"p_sold_unit", "Box"},
          {"p_branch_id", nullptr},
          {"p_idempotency_key", key},
          {"p_client_transaction_id", key},
          {"p_device_id", "web"},
          {"p_client_created_at", kNow},
          {"p_user_id", kOwner},
          {"p_metadata", {{"source", "web"}}}};
}

// Eleven parameters: $6 is both staff uid and user id, and $9 fills both keys; the ::text cast
// returns the answer as text for require_ok.
constexpr const char* kDirectCall =
    "SELECT public.korvani_sell_stock_item_safe(p_business_id => $1, p_stock_item_id => $2, "
    "p_client_name => $3, p_quantity => $4::double precision, p_staff_name => $5, p_staff_uid => $6, "
    "p_sold_quantity => $7::double precision, p_sold_unit => $8, p_branch_id => NULL, "
    "p_idempotency_key => $9, p_client_transaction_id => $9, p_device_id => 'web', "
    "p_client_created_at => $10, p_user_id => $6, p_metadata => $11::jsonb)::text";

// Looks only for the quoted word ok anywhere in the answer; an answer without it fails the
// benchmark, with the answer as the message.
void require_ok(benchmark::State& state, const std::string& answer) {
  if (answer.find("\"ok\"") == std::string::npos)
    state.SkipWithError(("sale not recorded: " + answer).c_str());
}

void BM_CloudSale_Direct(benchmark::State& state) {
  PGconn* conn = cloud->direct();
  // Static, so keys keep counting across every call of the benchmark function; the cloud database
  // keeps rows between calls, and a repeated key would not do the full work.
  static std::int64_t n = 0;
  for (auto _ : state) {
    // The direct- prefix keeps these keys apart from the rest- keys of the REST benchmark.
    const std::string key = "direct-" + std::to_string(n++);
    exec(conn, "BEGIN");
    // SET LOCAL and set_config with true as last argument last only until COMMIT, so each round
    // sets them again, as the service does per request.
    exec(conn, "SET LOCAL ROLE authenticated");
    query_value(conn, "SELECT set_config('request.jwt.claims', $1, true)", {cloud->claims()});
    const std::string answer = query_value(conn, kDirectCall,
                                           {"bench-store", "bench-nails", "Musa", "6", "Owner", kOwner, "1",
                                            "Box", key, kNow, R"({"source":"web"})"});
    exec(conn, "COMMIT");
    require_ok(state, answer);
    // SkipWithError does not leave the loop by itself, hence the break.
    if (state.error_occurred()) break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloudSale_Direct)->Unit(benchmark::kMicrosecond);

// Posts each round's arguments to one server function over a keep-alive connection, as the
// front end's client does, and checks every answer. The arguments carry a new key each round,
// across every run of the benchmark, so each call does the full work.
void post_rounds(benchmark::State& state, const std::string& function,
                 const std::function<json()>& arguments) {
  // One connection serves every round; resolving and connecting stay outside the timed loop.
  boost::asio::io_context io;
  tcp::socket socket(io);
  tcp::resolver resolver(io);
  boost::asio::connect(socket, resolver.resolve(cloud->host(), cloud->port()));
  // Reused across reads because bytes read past one response stay in it for the next read on the
  // same connection.
  boost::beast::flat_buffer buffer;
  for (auto _ : state) {
    http::request<http::string_body> request(http::verb::post, "/rest/v1/rpc/" + function, 11);
    request.set(http::field::host, cloud->host());
    request.set("apikey", kPublishableKey);
    request.set(http::field::authorization, "Bearer " + cloud->token());
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    // The arguments are built inside the loop, so JSON building is timed on the REST side.
    request.body() = arguments().dump();
    request.prepare_payload();
    http::write(socket, request);
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    // The status must be 200 before the body is checked.
    if (response.result_int() != 200) {
      state.SkipWithError(
          ("the call answered " + std::to_string(response.result_int()) + ": " + response.body()).c_str());
      break;
    }
    require_ok(state, response.body());
    if (state.error_occurred()) break;
  }
}

void BM_CloudSale_Rest(benchmark::State& state) {
  // Static for the same reason as the direct counter; these keys start with rest-.
  static std::int64_t round = 0;
  post_rounds(state, "korvani_sell_stock_item_safe",
              [] { return cloud_sale("rest-" + std::to_string(round++)); });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloudSale_Rest)->Unit(benchmark::kMicrosecond);

// Lines per cart; it also multiplies the item count, so cart benchmarks report lines per second.
constexpr int kCartLines = 20;

// A paid cart of 20 lines, each one box of six, under its own sale key.
json cloud_cart(const std::string& key) {
  // Every line is the same: one Box at 5500.
  json lines = json::array();
  for (int n = 0; n < kCartLines; ++n) {
    lines.push_back({{"mode", "item"},
                     {"itemId", "bench-nails"},
                     {"name", "Nails"},
                     {"quantity", 6},
                     {"soldQuantity", 1},
                     {"soldUnit", "Box"},
                     {"unitPrice", 5500},
                     {"description", "Sold 1 Box of Nails."}});
  }
  // Paid equals the cart total: 5500 × 20 = 110000.
  return {{"p_business_id", "bench-store"},
          {"p_sale_key", key},
          {"p_lines", lines},
          {"p_payment", {{"paid", 5500 * kCartLines}}},
          {"p_customer", {{"name", "Musa"}, {"phone", ""}}},
          {"p_branch_id", nullptr},
          {"p_staff_name", "Owner"},
          {"p_staff_uid", kOwner},
          {"p_device_id", "web"},
          {"p_client_created_at", kNow},
          {"p_metadata", {{"source", "web"}}}};
}

// Lines, payment and customer travel as JSON text cast to jsonb; staff name, branch and device are
// fixed in the statement text.
constexpr const char* kDirectCartCall =
    "SELECT public.korvani_record_cart_sale(p_business_id => $1, p_sale_key => $2, "
    "p_lines => $3::jsonb, p_payment => $4::jsonb, p_customer => $5::jsonb, p_branch_id => NULL, "
    "p_staff_name => 'Owner', p_staff_uid => $6, p_device_id => 'web', p_client_created_at => $7, "
    "p_metadata => $8::jsonb)::text";

void BM_CloudCart_Direct(benchmark::State& state) {
  PGconn* conn = cloud->direct();
  static std::int64_t n = 0;
  for (auto _ : state) {
    // Building the cart is timed here, as it is on the REST side.
    const json cart = cloud_cart("direct-cart-" + std::to_string(n++));
    exec(conn, "BEGIN");
    exec(conn, "SET LOCAL ROLE authenticated");
    query_value(conn, "SELECT set_config('request.jwt.claims', $1, true)", {cloud->claims()});
    const std::string answer = query_value(
        conn, kDirectCartCall,
        {"bench-store", cart["p_sale_key"].get<std::string>(), cart["p_lines"].dump(),
         cart["p_payment"].dump(), cart["p_customer"].dump(), kOwner, kNow, R"({"source":"web"})"});
    exec(conn, "COMMIT");
    require_ok(state, answer);
    if (state.error_occurred()) break;
  }
  // Counted per line: 100 carts report 2000 items.
  state.SetItemsProcessed(state.iterations() * kCartLines);
}
BENCHMARK(BM_CloudCart_Direct)->Unit(benchmark::kMicrosecond);

void BM_CloudCart_Rest(benchmark::State& state) {
  static std::int64_t round = 0;
  post_rounds(state, "korvani_record_cart_sale",
              [] { return cloud_cart("rest-cart-" + std::to_string(round++)); });
  state.SetItemsProcessed(state.iterations() * kCartLines);
}
BENCHMARK(BM_CloudCart_Rest)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize consumes the benchmark flags; any argument left over is reported and ends the
  // program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CloudFixture environment("sale");
  try {
    // Seeds one stock item with units Piece at conversion 1 and Box at conversion 6 with final
    // price 5500, then runs ANALYZE so the planner has statistics; a stock of 1e9 pieces covers
    // about 166 million box sales.
    environment.start(
        {"INSERT INTO stock_items (id, \"businessId\", name, category, price, \"purchasePrice\", quantity, "
         "unit) "
         "VALUES ('bench-nails', 'bench-store', 'Nails', 'hardware', 1000, 800, 1e9, 'Piece')",
         "INSERT INTO product_units (id, \"businessId\", \"stockItemId\", \"unitName\", "
         "\"conversionToSmallestUnit\", \"sellingPrice\", \"finalSellingPrice\") "
         "VALUES ('bench-piece', 'bench-store', 'bench-nails', 'Piece', 1, 1000, NULL), "
         "('bench-box', 'bench-store', 'bench-nails', 'Box', 6, 6000, 5500)",
         "ANALYZE"});
    cloud = &environment;
    benchmark::RunSpecifiedBenchmarks();
    // Cleared before environment goes out of scope, so nothing reaches the fixture once it is
    // gone.
    cloud = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sale: %s\n", e.what());
    // An exception from start or from a run prints its message and ends with 1, skipping Shutdown.
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
