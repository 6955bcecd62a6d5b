#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "server/request_executor.hpp"
#include "server/session_limits.hpp"
#include "server/upgrade_handler.hpp"

namespace korvani::cloud::server {

// Accepts connections and starts an HttpSession for each.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds at once; throws boost::system::system_error when the address is taken.
  Listener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
           RequestExecutor& executor, SessionLimits limits, UpgradeHandler upgrade = {});

  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void run();
  void stop();

 private:
  void accept_next();

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  RequestExecutor& executor_;
  SessionLimits limits_;
  UpgradeHandler upgrade_;
};

}  // namespace korvani::cloud::server
