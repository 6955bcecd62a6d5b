// Cost of the realtime change feed. The group names its baseline first:
//   BM_Realtime_Baseline: one heartbeat round trip over the realtime WebSocket of korvani-cloud
//     (the same connection, framing and message parsing, no database).
//   BM_Realtime_InsertToSubscriber: one product inserted through libpq until the subscribed
//     WebSocket client (a signed-in store owner with a businessId filter) has received the change
//     (trigger, NOTIFY, the service's visibility check under row-level security, delivery).
// The program starts its own PostgreSQL cluster and korvani-cloud (cloud_fixture.hpp).
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"

namespace {

namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

using korvani::bench::CloudFixture;
using korvani::bench::exec_params;
using korvani::bench::kPublishableKey;

constexpr const char* kTopic = "realtime:bench";

CloudFixture* setup = nullptr;

// One realtime WebSocket client that has joined a channel for the store's new products.
class Subscriber {
 public:
  Subscriber() : ws_(io_) {
    tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(), resolver.resolve(setup->host(), setup->port()));
    ws_.handshake(setup->host(),
                  std::string("/realtime/v1/websocket?apikey=") + kPublishableKey + "&vsn=2.0.0");
    const nlohmann::json join = {"1",
                                 "1",
                                 kTopic,
                                 "phx_join",
                                 {{"access_token", setup->token()},
                                  {"config",
                                   {{"postgres_changes",
                                     {{{"event", "INSERT"},
                                       {"schema", "public"},
                                       {"table", "products"},
                                       {"filter", "businessId=eq.bench-store"}}}}}}}};
    send(join);
    const nlohmann::json answer = read_until("phx_reply");
    if (answer[4]["status"] != "ok") throw std::runtime_error("join refused: " + answer.dump());
  }

  void send(const nlohmann::json& message) { ws_.write(boost::asio::buffer(message.dump())); }

  // Reads messages until one with the event arrives (system messages come and go meanwhile).
  nlohmann::json read_until(const char* event) {
    for (;;) {
      buffer_.clear();
      ws_.read(buffer_);
      nlohmann::json message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer_.data()));
      if (message.at(3) == event) return message;
    }
  }

 private:
  boost::asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
};

void BM_Realtime_Baseline(benchmark::State& state) {
  Subscriber subscriber;
  std::int64_t ref = 100;
  for (auto _ : state) {
    subscriber.send({nullptr, std::to_string(ref++), "phoenix", "heartbeat", nlohmann::json::object()});
    subscriber.read_until("phx_reply");
  }
}
BENCHMARK(BM_Realtime_Baseline)->UseRealTime();

void BM_Realtime_InsertToSubscriber(benchmark::State& state) {
  Subscriber subscriber;
  static std::int64_t i = 0;
  for (auto _ : state) {
    exec_params(setup->direct(),
                "INSERT INTO products (id, \"businessId\", name, \"unitType\", \"expiryDate\") "
                "VALUES ($1, 'bench-store', 'New product', 'pc', '')",
                {"rt-" + std::to_string(i++)});
    subscriber.read_until("postgres_changes");
  }
}
BENCHMARK(BM_Realtime_InsertToSubscriber)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CloudFixture environment("realtime");
  try {
    environment.start();
    setup = &environment;
    benchmark::RunSpecifiedBenchmarks();
    setup = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_realtime: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
