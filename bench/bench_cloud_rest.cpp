// Cost of the cloud REST path. Each pair names its baseline first:
//   BM_GetRow_Direct / BM_GetRow_Rest: one product by id as a signed-in store owner, either as
//     the statements the service runs (a transaction with the request role and claims, the row
//     as JSON) sent straight through libpq, or as GET /rest/v1/products through korvani-cloud
//     over one keep-alive HTTP connection (token check, parsing, planning, row-level security).
//   BM_PostRow_Direct / BM_PostRow_Rest: one new product, likewise (POST, return=minimal).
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
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "auth/jwt.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

const fs::path kRepo = KORVANI_REPO_DIR;
constexpr const char* kOwner = "00000000-0000-4000-8000-0000000000b1";
constexpr const char* kPublishableKey = "sb_publishable_benchbenchbenchbenchbenchbench";
constexpr int kProducts = 1000;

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
    std::string pattern = (fs::temp_directory_path() / "korvani-bench-cloud-XXXXXX").string();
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
    exec(direct_,
         "INSERT INTO products (id, \"businessId\", name, \"unitType\", \"expiryDate\", \"sellingPrice\") "
         "SELECT 'p' || g, 'bench-store', 'Product ' || g, 'pc', '', g FROM generate_series(1, " +
             std::to_string(kProducts) + ") g");
    exec(direct_, "ANALYZE");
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
  Setup environment;
  try {
    environment.start();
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
