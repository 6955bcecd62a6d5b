// A signed-in reader's latency while anonymous clients flood sign-up. One pair, baseline first:
//   BM_ReadDuringSignUps_Baseline: the median of 21 reads of one product (GET /rest/v1/products
//     over one keep-alive connection) with nothing else running.
//   BM_ReadDuringSignUps_Flood: the same while twelve clients send sign-ups back to back, each
//     for a new address (every one costs a password hash unless it is turned away).
// Each iteration's time is the median of its reads, so the ratio compares typical reads, not the
// occasional slow one. The service runs in development mode, without per-address limits, so the
// flood reaches password hashing; with them it would be turned away sooner still.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cloud_fixture.hpp"

namespace {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

using korvani::bench::CloudFixture;
using korvani::bench::kPublishableKey;

constexpr int kReadsPerIteration = 21;
constexpr int kFloodClients = 12;

CloudFixture* setup = nullptr;

class Client {
 public:
  Client() : socket_(io_) {
    tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve(setup->host(), setup->port()));
  }

  unsigned send(http::verb method, const std::string& target, const std::string& bearer,
                std::string body = "") {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, setup->host());
    request.set("apikey", kPublishableKey);
    request.set(http::field::authorization, "Bearer " + bearer);
    request.keep_alive(true);
    if (!body.empty()) {
      request.set(http::field::content_type, "application/json");
      request.body() = std::move(body);
    }
    request.prepare_payload();
    http::write(socket_, request);
    http::response<http::string_body> response;
    http::read(socket_, buffer_, response);
    if (!response.keep_alive()) reconnect();
    return response.result_int();
  }

 private:
  void reconnect() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve(setup->host(), setup->port()));
  }

  boost::asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// Twelve sign-up loops for as long as it lives.
class Flood {
 public:
  Flood() {
    for (int client = 0; client < kFloodClients; ++client) {
      threads_.emplace_back([this, client] {
        Client http_client;
        for (long i = 0; !stop_; ++i) {
          const std::string email =
              "flood-" + std::to_string(client) + "-" + std::to_string(i) + "@bench.test";
          const auto status =
              http_client.send(http::verb::post, "/auth/v1/signup", kPublishableKey,
                               nlohmann::json{{"email", email}, {"password", "Flood-password-1"}}.dump());
          (status == 200 ? accepted_ : refused_)++;
        }
      });
    }
    // Let the flood reach its steady state before the reads are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Flood() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    std::fprintf(stderr, "sign-up flood: %ld accepted, %ld turned away\n", accepted_.load(), refused_.load());
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> accepted_{0};
  std::atomic<long> refused_{0};
  std::vector<std::thread> threads_;
};

void read_medians(benchmark::State& state) {
  Client reader;
  std::vector<double> seconds(kReadsPerIteration);
  for (auto _ : state) {
    for (double& took : seconds) {
      const auto start = std::chrono::steady_clock::now();
      const unsigned status =
          reader.send(http::verb::get, "/rest/v1/products?select=*&id=eq.p1", setup->token());
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (status != 200) {
        state.SkipWithError(("the read answered " + std::to_string(status)).c_str());
        return;
      }
    }
    std::nth_element(seconds.begin(), seconds.begin() + kReadsPerIteration / 2, seconds.end());
    state.SetIterationTime(seconds[kReadsPerIteration / 2]);
  }
}

void BM_ReadDuringSignUps_Baseline(benchmark::State& state) { read_medians(state); }
BENCHMARK(BM_ReadDuringSignUps_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadDuringSignUps_Flood(benchmark::State& state) {
  const Flood flood;
  read_medians(state);
}
BENCHMARK(BM_ReadDuringSignUps_Flood)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CloudFixture fixture("signup-flood");
  try {
    fixture.start(
        {"INSERT INTO products (id, \"businessId\", name, \"unitType\", \"expiryDate\", \"sellingPrice\") "
         "VALUES ('p1', 'bench-store', 'Cement', 'bag', '', 30)"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot set up the sign-up flood benchmark: %s\n", e.what());
    return 1;
  }
  setup = &fixture;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
