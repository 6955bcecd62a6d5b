// Cost of a command through the bridge server, against the cheapest real work the
// page asks for: one INSERT through a prepared SQLite statement in C++.
//   BM_Bridge_Direct (baseline): the prepared INSERT, straight on SQLite.
//   BM_Bridge_NoOp: "plugin:app|version" over HTTP keep-alive; the bridge's own cost
//     (HTTP, token check, JSON, hand-off to a worker and back).
//   BM_Bridge_Insert: the same INSERT as "plugin:sql|execute" over HTTP keep-alive.
// Both databases use the host's settings: a file in a folder of its own, write-ahead
// log, foreign keys on, 5 s busy timeout.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/dispatcher.hpp"
#include "direct_sqlite.hpp"
#include "serve/bridge_server.hpp"
#include "services/core/app_info_service.hpp"
#include "services/sql/sql_service.hpp"

namespace {

using korvani::bench::check;
using korvani::bench::DirectDb;
using korvani::bench::kCreate;
using korvani::bench::kInsert;
using korvani::bench::TempDir;

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using korvani::json;

constexpr const char* kToken = "bench-token";

// The host's dispatcher with the services the page uses here, behind a bridge server,
// and one kept-alive connection to it.
class BridgeFixture {
 public:
  BridgeFixture() : dispatcher_(korvani::bridge::Permissions::main_window()) {
    korvani::core::register_app_info_service(dispatcher_);
    korvani::sql::register_sql_service(dispatcher_, [dir = dir_.path()] { return dir; });
    korvani::serve::ServerOptions options;
    options.token = kToken;
    server_ = std::make_unique<korvani::serve::BridgeServer>(dispatcher_, options);
    stream_.connect(boost::asio::ip::tcp::endpoint(server_->address(), server_->port()));
  }

  json invoke(const std::string& cmd, const json& args) {
    http::request<http::string_body> request{http::verb::post, "/invoke", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, std::string("Bearer ") + kToken);
    request.set(http::field::content_type, "application/json");
    request.body() = json{{"cmd", cmd}, {"args", args}}.dump();
    request.prepare_payload();
    http::write(stream_, request);
    http::response<http::string_body> response;
    http::read(stream_, buffer_, response);
    json answer = json::parse(response.body());
    if (!answer.at("ok").get<bool>())
      throw std::runtime_error(cmd + ": " + answer.at("error").get<std::string>());
    return answer.at("result");
  }

 private:
  TempDir dir_;
  korvani::bridge::Dispatcher dispatcher_;
  std::unique_ptr<korvani::serve::BridgeServer> server_;
  boost::asio::io_context ioc_;
  boost::beast::tcp_stream stream_{ioc_};
  boost::beast::flat_buffer buffer_;
};

void BM_Bridge_Direct(benchmark::State& state) {
  TempDir dir;
  DirectDb db(dir.path() / "korvani-local.db");
  std::int64_t n = 0;
  for (auto _ : state) db.insert(++n);
}
BENCHMARK(BM_Bridge_Direct);

void BM_Bridge_NoOp(benchmark::State& state) {
  BridgeFixture bridge;
  for (auto _ : state) benchmark::DoNotOptimize(bridge.invoke("plugin:app|version", json::object()));
}
BENCHMARK(BM_Bridge_NoOp);

void BM_Bridge_Insert(benchmark::State& state) {
  BridgeFixture bridge;
  const json db = bridge.invoke("plugin:sql|load", {{"db", "sqlite:korvani-local.db"}});
  for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", kCreate}) {
    bridge.invoke("plugin:sql|execute", {{"db", db}, {"query", sql}, {"values", json::array()}});
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    benchmark::DoNotOptimize(
        bridge.invoke("plugin:sql|execute",
                      {{"db", db}, {"query", kInsert}, {"values", {"rice", static_cast<double>(n) + 0.5}}}));
  }
}
BENCHMARK(BM_Bridge_Insert);

}  // namespace

BENCHMARK_MAIN();
