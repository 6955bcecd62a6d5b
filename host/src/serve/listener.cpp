/*
 * Binds in the constructor and then keeps an accept loop running: each accepted socket gets a new
 * strand and an HttpSession, and the next accept starts right after. close cancels the pending
 * accept and any retry wait, and both handlers stop on abort or on a closed acceptor, which ends
 * the loop.
 */
#include "serve/listener.hpp"

#include <boost/asio/strand.hpp>

#include "serve/http_session.hpp"

namespace korvani::serve {
namespace net = boost::asio;

Listener::Listener(net::io_context& ioc, const net::ip::tcp::endpoint& endpoint, const ServerContext& context)
    : ioc_(ioc), acceptor_(ioc), retry_timer_(ioc), context_(context) {
  acceptor_.open(endpoint.protocol());
  // reuse_address lets a restarted server bind again to a port whose old connections are still in
  // TIME_WAIT.
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void Listener::run() { accept(); }

void Listener::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_timer_.cancel();
}

void Listener::accept() {
  // Each connection gets its own strand, so one session's handlers never run at the same time even
  // when the context runs on several threads.
  acceptor_.async_accept(net::make_strand(ioc_), [self = shared_from_this()](boost::system::error_code ec,
                                                                             net::ip::tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void Listener::on_accept(boost::system::error_code ec, net::ip::tcp::socket socket) {
  if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) {
    // Accepting fails for passing reasons such as running out of file descriptors; the
    // listener keeps trying instead of silently going deaf.
    retry_timer_.expires_after(backoff_.failed(ec.value(), ec.message()));
    retry_timer_.async_wait([self = shared_from_this()](boost::system::error_code wait_ec) {
      // Only a wait that completes starts a new accept; a wait cancelled by close ends the loop.
      if (!wait_ec) self->accept();
    });
    return;
  }
  backoff_.succeeded();
  std::make_shared<HttpSession>(std::move(socket), context_)->run();
  accept();
}

}  // namespace korvani::serve
