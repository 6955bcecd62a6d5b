// Cost of the realtime change feed. The group names its baseline first:
//   BM_Realtime_Baseline: one heartbeat round trip over the realtime WebSocket of korvani-cloud
//     (the same connection, framing and message parsing, no database).
//   BM_Realtime_InsertToSubscriber: one product inserted through libpq until the subscribed
//     WebSocket client (a signed-in store owner with a businessId filter) has received the change
//     (trigger, NOTIFY, the service's visibility check under row-level security, delivery).
// The program starts its own PostgreSQL cluster (scripts/pg-cluster.sh) and korvani-cloud
// (KORVANI_CLOUD_BIN, else the korvani-cloud of the same build folder).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "auth/jwt.hpp"

namespace {

namespace fs = std::filesystem;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

const fs::path kRepo = KORVANI_REPO_DIR;
constexpr const char* kOwner = "00000000-0000-4000-8000-0000000000b1";
constexpr const char* kPublishableKey = "sb_publishable_benchbenchbenchbenchbenchbench";
constexpr const char* kTopic = "realtime:bench";

std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output.substr(output.find_last_of('\n') + 1);
}

int free_port() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

void check(PGconn* conn, PGresult* result, const char* what) {
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  const std::string message = ok ? "" : PQresultErrorMessage(result);
  PQclear(result);
  if (!ok) throw std::runtime_error(std::string(what) + ": " + message + PQerrorMessage(conn));
}

void exec(PGconn* conn, const std::string& sql) { check(conn, PQexec(conn, sql.c_str()), sql.c_str()); }

void exec_params(PGconn* conn, const char* sql, std::initializer_list<std::string> params) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  check(conn,
        PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
        sql);
}

// A throw-away cluster, a database with the Korvani schema, and korvani-cloud serving it.
class Setup {
 public:
  // Separate from construction, so that the destructor cleans up after a start that failed halfway.
  void start() {
    std::string pattern = (fs::temp_directory_path() / "korvani-bench-realtime-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const std::string admin_url = run_command((kRepo / "scripts" / "pg-cluster.sh").string() + " start " +
                                              dir_.string() + " " + std::to_string(free_port()));
    cluster_started_ = true;
    PGconn* admin = PQconnectdb(admin_url.c_str());
    exec(admin, "CREATE DATABASE bench");
    PQfinish(admin);
    database_url_ = admin_url.substr(0, admin_url.rfind('/')) + "/bench";

    start_service();
    direct_ = PQconnectdb(database_url_.c_str());
    if (PQstatus(direct_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(direct_));
    seed();
    const auto expiry = std::chrono::system_clock::now() + std::chrono::hours(2);
    claims_ = {{"sub", kOwner},
               {"role", "authenticated"},
               {"aud", "authenticated"},
               {"exp", std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count()}};
    token_ = korvani::cloud::auth::JwtCodec(jwt_secret_).sign(claims_);
  }

  ~Setup() {
    if (direct_ != nullptr) PQfinish(direct_);
    if (service_ > 0) {
      kill(service_, SIGTERM);
      waitpid(service_, nullptr, 0);
    }
    try {
      if (cluster_started_)
        run_command((kRepo / "scripts" / "pg-cluster.sh").string() + " stop " + dir_.string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "stopping the benchmark cluster failed: %s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  PGconn* direct() const { return direct_; }
  const std::string& token() const { return token_; }
  std::string claims() const { return claims_.dump(); }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }

 private:
  static fs::path service_binary() {
    if (const char* bin = std::getenv("KORVANI_CLOUD_BIN"); bin != nullptr && *bin != '\0') return bin;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cloud" / "korvani-cloud";
  }

  // Starts korvani-cloud on a free port and waits for its "listening on http://HOST:PORT" line.
  void start_service() {
    const fs::path binary = service_binary();
    if (!fs::exists(binary)) throw std::runtime_error("korvani-cloud not found at " + binary.string());
    jwt_secret_ = "bench-secret-" + std::to_string(getpid()) + "-0123456789abcdef0123456789abcdef";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    service_ = fork();
    if (service_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      setenv("KORVANI_CLOUD_DATABASE_URL", database_url_.c_str(), 1);
      setenv("KORVANI_CLOUD_JWT_SECRET", jwt_secret_.c_str(), 1);
      setenv("KORVANI_CLOUD_PUBLISHABLE_KEY", kPublishableKey, 1);
      execl(binary.c_str(), binary.c_str(), "--dev", "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    std::array<char, 512> line{};
    const std::string marker = "listening on http://";
    while (std::fgets(line.data(), line.size(), lines) != nullptr) {
      const std::string text = line.data();
      const std::size_t at = text.find(marker);
      if (at == std::string::npos) continue;
      const std::string address = text.substr(
          at + marker.size(), text.find_first_of("/\n", at + marker.size()) - (at + marker.size()));
      host_ = address.substr(0, address.rfind(':'));
      port_ = address.substr(address.rfind(':') + 1);
      return;
    }
    throw std::runtime_error("korvani-cloud did not start");
  }

  void seed() {
    exec(direct_, "INSERT INTO businesses (id, name) VALUES ('bench-store', 'Bench')");
    exec(direct_, std::string("INSERT INTO users (uid, email, role, \"businessId\") VALUES ('") + kOwner +
                      "', 'owner@bench.test', 'business_owner', 'bench-store')");
  }

  fs::path dir_;
  bool cluster_started_ = false;
  std::string database_url_;
  std::string jwt_secret_;
  pid_t service_ = -1;
  std::string host_;
  std::string port_;
  PGconn* direct_ = nullptr;
  nlohmann::json claims_;
  std::string token_;
};

Setup* setup = nullptr;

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
  Setup environment;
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
