#pragma once

// The cloud side the REST, sale and realtime benchmarks measure: a throw-away PostgreSQL cluster
// (scripts/pg-cluster.sh) with the Korvani schema, korvani-cloud serving it (KORVANI_CLOUD_BIN,
// else the korvani-cloud of the same build folder), one store with its owner, and a signed
// access token for that owner.
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "auth/jwt.hpp"

namespace korvani::bench {

inline constexpr const char* kOwner = "00000000-0000-4000-8000-0000000000b1";
inline constexpr const char* kPublishableKey = "sb_publishable_benchbenchbenchbenchbenchbench";

// Runs a shell command and returns the last line it printed.
inline std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output.substr(output.find_last_of('\n') + 1);
}

inline int free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// Clears the result and throws with PostgreSQL's message unless the statement succeeded.
inline void check_pg(PGconn* conn, PGresult* result, const char* what) {
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  const std::string message = ok ? "" : PQresultErrorMessage(result);
  PQclear(result);
  if (!ok) throw std::runtime_error(std::string(what) + ": " + message + PQerrorMessage(conn));
}

inline void exec(PGconn* conn, const std::string& sql) {
  check_pg(conn, PQexec(conn, sql.c_str()), sql.c_str());
}

// Runs `sql` with text parameters and returns the first column of the first row ("" if none).
inline std::string query_value(PGconn* conn, const char* sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  PGresult* result =
      PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  const std::string value =
      PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
  check_pg(conn, result, sql);
  return value;
}

inline void exec_params(PGconn* conn, const char* sql, std::initializer_list<std::string> params) {
  query_value(conn, sql, std::vector<std::string>(params));
}

class CloudFixture {
 public:
  // `name` tells the temporary folders of the benchmarks apart.
  explicit CloudFixture(std::string name) : name_(std::move(name)) {}
  CloudFixture(const CloudFixture&) = delete;
  CloudFixture& operator=(const CloudFixture&) = delete;

  // Separate from construction, so that the destructor cleans up after a start that failed halfway.
  // `seed` runs after the store and its owner exist, for the rows one benchmark needs.
  void start(const std::vector<std::string>& seed = {}) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("korvani-bench-" + name_ + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const std::string admin_url =
        run_command(cluster_script() + " start " + dir_.string() + " " + std::to_string(free_port()));
    cluster_started_ = true;
    PGconn* admin = PQconnectdb(admin_url.c_str());
    exec(admin, "CREATE DATABASE bench");
    PQfinish(admin);
    database_url_ = admin_url.substr(0, admin_url.rfind('/')) + "/bench";

    start_service();
    direct_ = PQconnectdb(database_url_.c_str());
    if (PQstatus(direct_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(direct_));
    seed_store();
    for (const std::string& sql : seed) exec(direct_, sql);
    sign_owner_token();
  }

  ~CloudFixture() {
    if (direct_ != nullptr) PQfinish(direct_);
    if (service_ > 0) {
      kill(service_, SIGTERM);
      waitpid(service_, nullptr, 0);
    }
    try {
      if (cluster_started_) run_command(cluster_script() + " stop " + dir_.string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "stopping the benchmark cluster failed: %s\n", e.what());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  PGconn* direct() const { return direct_; }
  const std::string& token() const { return token_; }
  std::string claims() const { return claims_.dump(); }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }

 private:
  static std::string cluster_script() {
    return (std::filesystem::path(KORVANI_REPO_DIR) / "scripts" / "pg-cluster.sh").string();
  }

  static std::filesystem::path service_binary() {
    if (const char* bin = std::getenv("KORVANI_CLOUD_BIN"); bin != nullptr && *bin != '\0') return bin;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "cloud" /
           "korvani-cloud";
  }

  // Starts korvani-cloud on a free port and waits for its "listening on http://HOST:PORT" line.
  void start_service() {
    const std::filesystem::path binary = service_binary();
    if (!std::filesystem::exists(binary))
      throw std::runtime_error("korvani-cloud not found at " + binary.string());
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

  void seed_store() {
    exec(direct_, "INSERT INTO businesses (id, name) VALUES ('bench-store', 'Bench')");
    exec(direct_, std::string("INSERT INTO users (uid, email, role, \"businessId\") VALUES ('") + kOwner +
                      "', 'owner@bench.test', 'business_owner', 'bench-store')");
  }

  // The owner's token is signed with the service's own secret, so no sign-in round trip is needed.
  void sign_owner_token() {
    const auto expiry = std::chrono::system_clock::now() + std::chrono::hours(2);
    claims_ = {{"sub", kOwner},
               {"role", "authenticated"},
               {"aud", "authenticated"},
               {"exp", std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count()}};
    token_ = korvani::cloud::auth::JwtCodec(jwt_secret_).sign(claims_);
  }

  std::string name_;
  std::filesystem::path dir_;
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

}  // namespace korvani::bench
