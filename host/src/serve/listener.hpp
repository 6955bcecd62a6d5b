#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "common/accept_backoff.hpp"
#include "serve/server_context.hpp"

namespace korvani::serve {

// Accepts connections and starts an HttpSession for each.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds at once so that a taken port fails here, before the server reports itself ready.
  // Throws boost::system::system_error.
  Listener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint,
           const ServerContext& context);

  void run();
  // Stops accepting; open connections carry on. Call on the I/O thread.
  void close();
  boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

 private:
  void accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  const ServerContext& context_;
  common::AcceptBackoff backoff_{"bridge server"};
};

}  // namespace korvani::serve
