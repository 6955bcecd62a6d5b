/*
 * Accepts TCP connections in a loop on the acceptor's strand, asks the ConnectionLimiter for a
 * slot and starts an HttpSession on a new strand for each admitted socket. Accept failures pause
 * through a timer whose delay comes from AcceptBackoff, and running out of descriptors also sheds
 * one idle connection. stop posts the close onto the acceptor's strand, while close_now closes
 * directly.
 */
#include "server/listener.hpp"

#include <boost/asio/strand.hpp>

#include "common/accept_backoff.hpp"
#include "common/log.hpp"
#include "server/http_session.hpp"

namespace korvani::cloud::server {

namespace net = boost::asio;

Listener::Listener(net::io_context& io, const net::ip::tcp::endpoint& endpoint, RequestExecutor& executor,
                   SessionLimits limits, std::shared_ptr<ConnectionLimiter> connections,
                   UpgradeHandler upgrade)
    : io_(io),
      acceptor_(net::make_strand(io)),
      backoff_(acceptor_.get_executor()),
      executor_(executor),
      limits_(limits),
      connections_(std::move(connections)),
      upgrade_(std::move(upgrade)) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

net::ip::tcp::endpoint Listener::local_endpoint() const { return acceptor_.local_endpoint(); }

void Listener::run() { accept_next(); }

void Listener::stop() {
  // Closing on the strand makes the pending accept finish with operation_aborted, which ends the
  // loop.
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
  });
}

void Listener::close_now() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  backoff_.cancel();
}

void Listener::accept_next() {
  // Each accepted socket gets its own strand.
  acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](boost::system::error_code ec,
                                                                            net::ip::tcp::socket socket) {
    // The acceptor was closed; the loop is not re-armed.
    if (ec == net::error::operation_aborted) return;
    if (ec) return self->on_accept_failed(ec);
    self->backoff_policy_.succeeded();
    auto slot = self->connections_->admit();
    if (!slot) {
      // Every connection is busy with a request: turn the newcomer away at once rather than
      // let it wait without an answer.
      if (self->turned_away_++ % 1000 == 0) {
        common::log::warn("connection cap of " + std::to_string(self->connections_->max()) +
                          " reached with every connection busy; turning new connections away");
      }
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<HttpSession>(std::move(socket), self->executor_, self->limits_, std::move(slot),
                                    self->upgrade_)
          ->run();
    }
    // Re-armed after every socket, admitted or refused.
    self->accept_next();
  });
}

void Listener::on_accept_failed(const boost::system::error_code& ec) {
  const auto pause = backoff_policy_.failed(ec.value(), ec.message());
  // The pending connection stays in the backlog; freeing a descriptor lets the next try take it.
  if (common::AcceptBackoff::out_of_descriptors(ec.value())) connections_->shed_one();
  backoff_.expires_after(pause);
  // accept_next runs whatever the wait's outcome, including cancellation.
  backoff_.async_wait([self = shared_from_this()](boost::system::error_code) { self->accept_next(); });
}

}  // namespace korvani::cloud::server
