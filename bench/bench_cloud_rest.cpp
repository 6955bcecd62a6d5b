// Cost of the cloud REST path. Each pair names its baseline first:
//   BM_GetRow_Direct / BM_GetRow_Rest: one product by id as a signed-in store owner, either as
//     the statements the service runs (a transaction with the request role and claims, the row
//     as JSON) sent straight through libpq, or as GET /rest/v1/products through korvani-cloud
//     over one keep-alive HTTP connection (token check, parsing, planning, row-level security).
//   BM_PostRow_Direct / BM_PostRow_Rest: one new product, likewise (POST, return=minimal).
// The program starts its own PostgreSQL cluster and korvani-cloud (cloud_fixture.hpp).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"

namespace {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

using korvani::bench::CloudFixture;
using korvani::bench::exec;
using korvani::bench::exec_params;
using korvani::bench::kPublishableKey;

constexpr int kProducts = 1000;

CloudFixture* setup = nullptr;

// One keep-alive HTTP connection to the service.
class Client {
 public:
  Client() : socket_(io_) {
    tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve(setup->host(), setup->port()));
  }

  http::response<http::string_body> send(http::verb method, const std::string& target, std::string body = "",
                                         const char* prefer = nullptr) {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, setup->host());
    request.set("apikey", kPublishableKey);
    request.set(http::field::authorization, "Bearer " + setup->token());
    request.keep_alive(true);
    if (prefer != nullptr) request.set("prefer", prefer);
    if (!body.empty()) {
      request.set(http::field::content_type, "application/json");
      request.body() = std::move(body);
      request.prepare_payload();
    }
    http::write(socket_, request);
    http::response<http::string_body> response;
    http::read(socket_, buffer_, response);
    return response;
  }

 private:
  boost::asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// The statements of one request, as the service runs them: role and claims for one transaction.
void begin_as_owner(PGconn* conn) {
  exec(conn, "BEGIN");
  exec(conn, "SET LOCAL ROLE authenticated");
  exec_params(conn, "SELECT set_config('request.jwt.claims', $1, true)", {setup->claims()});
}

std::string product_id(std::int64_t i) { return "p" + std::to_string(1 + i % kProducts); }

void BM_GetRow_Direct(benchmark::State& state) {
  PGconn* conn = setup->direct();
  std::int64_t i = 0;
  for (auto _ : state) {
    begin_as_owner(conn);
    exec_params(
        conn,
        "SELECT coalesce(json_agg(_t), '[]')::text FROM "
        "(SELECT \"products\".* FROM \"public\".\"products\" WHERE \"products\".\"id\" = $1::text) _t",
        {product_id(i++)});
    exec(conn, "COMMIT");
  }
}
BENCHMARK(BM_GetRow_Direct);

void BM_GetRow_Rest(benchmark::State& state) {
  Client client;
  std::int64_t i = 0;
  for (auto _ : state) {
    const auto response = client.send(http::verb::get, "/rest/v1/products?select=*&id=eq." + product_id(i++));
    if (response.result_int() != 200) {
      state.SkipWithError(
          ("GET answered " + std::to_string(response.result_int()) + ": " + response.body()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_GetRow_Rest);

std::string new_product(const char* prefix, std::int64_t i) {
  return nlohmann::json{{"id", prefix + std::to_string(i)},
                        {"businessId", "bench-store"},
                        {"name", "New product"},
                        {"unitType", "pc"},
                        {"expiryDate", ""},
                        {"sellingPrice", 12.5}}
      .dump();
}

void BM_PostRow_Direct(benchmark::State& state) {
  PGconn* conn = setup->direct();
  static std::int64_t i = 0;
  for (auto _ : state) {
    begin_as_owner(conn);
    exec_params(
        conn,
        "INSERT INTO \"public\".\"products\" (\"id\", \"businessId\", \"name\", \"unitType\", "
        "\"expiryDate\", "
        "\"sellingPrice\") SELECT _r.\"id\", _r.\"businessId\", _r.\"name\", _r.\"unitType\", "
        "_r.\"expiryDate\", "
        "_r.\"sellingPrice\" FROM json_populate_recordset(NULL::\"public\".\"products\", $1::json) _r",
        {"[" + new_product("direct-", i++) + "]"});
    exec(conn, "COMMIT");
  }
}
BENCHMARK(BM_PostRow_Direct);

void BM_PostRow_Rest(benchmark::State& state) {
  Client client;
  static std::int64_t i = 0;
  for (auto _ : state) {
    const auto response =
        client.send(http::verb::post, "/rest/v1/products", new_product("rest-", i++), "return=minimal");
    if (response.result_int() != 201) {
      state.SkipWithError(
          ("POST answered " + std::to_string(response.result_int()) + ": " + response.body()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_PostRow_Rest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CloudFixture environment("cloud");
  try {
    environment.start(
        {"INSERT INTO products (id, \"businessId\", name, \"unitType\", \"expiryDate\", \"sellingPrice\") "
         "SELECT 'p' || g, 'bench-store', 'Product ' || g, 'pc', '', g FROM generate_series(1, " +
             std::to_string(kProducts) + ") g",
         "ANALYZE"});
    setup = &environment;
    benchmark::RunSpecifiedBenchmarks();
    setup = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_cloud_rest: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
