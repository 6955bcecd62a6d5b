#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "auth/clock.hpp"
#include "config/config.hpp"

namespace korvani::cloud::server {

// The whole service: connection pool, auth, REST gateway and HTTP listener, built from a
// finalized configuration. The database must already be prepared (see prepare_database).
class CloudService {
 public:
  // `clock` stands in for the system clock (token expiry, throttling, the refresh reuse window);
  // when given, it must outlive the service.
  explicit CloudService(const config::Config& config, const auth::Clock* clock = nullptr);
  ~CloudService();

  // Binds the listen address and serves on `io_threads` threads; returns the bound address.
  boost::asio::ip::tcp::endpoint start(std::size_t io_threads = 2);

  // Blocks until stop() is called (for example from a signal handler).
  void wait();
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  boost::asio::io_context io_;
  std::vector<std::thread> threads_;
};

}  // namespace korvani::cloud::server
