#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "common/accept_backoff.hpp"
#include "server/connection_limiter.hpp"
#include "server/request_executor.hpp"
#include "server/session_limits.hpp"
#include "server/upgrade_handler.hpp"

namespace korvani::cloud::server {

// Accepts connections and starts an HttpSession for each.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds at once; throws boost::system::system_error when the address is taken.
  Listener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
           RequestExecutor& executor, SessionLimits limits, std::shared_ptr<ConnectionLimiter> connections,
           UpgradeHandler upgrade = {});

  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void run();
  void stop();
  // Closes the acceptor at once; only while no thread runs the I/O context.
  void close_now();

 private:
  void accept_next();
  void on_accept_failed(const boost::system::error_code& ec);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  RequestExecutor& executor_;
  SessionLimits limits_;
  std::shared_ptr<ConnectionLimiter> connections_;
  UpgradeHandler upgrade_;
  common::AcceptBackoff backoff_policy_{"korvani-cloud"};
  std::size_t turned_away_ = 0;  // connections refused at the cap since the last log line
};

}  // namespace korvani::cloud::server
