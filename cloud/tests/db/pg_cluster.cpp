/*
 * One global test environment provides the PostgreSQL server for every test. It reuses
 * KORVANI_TEST_DATABASE_URL when that is set and not empty. Otherwise it runs the cluster script
 * in a per-process temporary directory on a kernel-chosen port and keeps the admin URL the script
 * prints. create_database makes a uniquely named database per call and returns a URL to it. open
 * and scalar are thin helpers over db::connect and db::exec.
 */
#include "pg_cluster.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "db/connection_pool.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::testing {
namespace {

std::string g_admin_url;
std::atomic<int> g_database_counter{0};

int free_port() {
  // Binds port 0 on loopback so the kernel picks a port, then reads it back and closes the socket.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  // A non-zero exit throws with everything the command printed.
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

class ClusterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* url = std::getenv("KORVANI_TEST_DATABASE_URL"); url != nullptr && *url != '\0') {
      g_admin_url = url;
      return;
    }
    dir_ = std::filesystem::temp_directory_path() / ("korvani-cloud-db-tests-" + std::to_string(::getpid()));
    g_admin_url = run(std::string(KORVANI_PG_CLUSTER_SCRIPT) + " start " + dir_.string() + " " +
                      std::to_string(free_port()));
  }

  void TearDown() override {
    // dir_ stays empty when an existing server was used, so there is nothing to stop or remove.
    if (dir_.empty()) return;
    try {
      run(std::string(KORVANI_PG_CLUSTER_SCRIPT) + " stop " + dir_.string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "stopping the test cluster failed: %s\n", e.what());
    }
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace

std::string create_database() {
  // The process id and counter give names like cloud_test_4242_0, then cloud_test_4242_1.
  const std::string name =
      "cloud_test_" + std::to_string(::getpid()) + "_" + std::to_string(g_database_counter.fetch_add(1));
  Conn admin = open(g_admin_url);
  db::exec(admin.get(), "CREATE DATABASE " + name);
  const std::size_t slash = g_admin_url.rfind('/');
  const std::size_t query = g_admin_url.find('?', slash);
  return g_admin_url.substr(0, slash + 1) + name +
         (query == std::string::npos ? "" : g_admin_url.substr(query));
}

Conn open(const std::string& url) { return Conn(db::connect(url)); }

std::string scalar(PGconn* conn, const std::string& sql) {
  const db::Result result = db::exec(conn, sql);
  // A NULL value is reported as the text "<null>".
  return db::get(result, 0, 0).value_or("<null>");
}

}  // namespace korvani::cloud::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // libsodium is initialized before any test runs; failure ends the program with status 1.
  if (sodium_init() < 0) return 1;
  ::testing::AddGlobalTestEnvironment(new korvani::cloud::testing::ClusterEnvironment);
  return RUN_ALL_TESTS();
}
