#include "server/listener.hpp"

#include <boost/asio/strand.hpp>

#include "server/http_session.hpp"
#include "server/log.hpp"

namespace korvani::cloud::server {

namespace net = boost::asio;

Listener::Listener(net::io_context& io, const net::ip::tcp::endpoint& endpoint, RequestExecutor& executor,
                   SessionLimits limits, UpgradeHandler upgrade)
    : io_(io),
      acceptor_(net::make_strand(io)),
      backoff_(acceptor_.get_executor()),
      executor_(executor),
      limits_(limits),
      upgrade_(std::move(upgrade)) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

net::ip::tcp::endpoint Listener::local_endpoint() const { return acceptor_.local_endpoint(); }

void Listener::run() { accept_next(); }

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
  });
}

void Listener::accept_next() {
  acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](boost::system::error_code ec,
                                                                            net::ip::tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of file descriptors and the like: pause instead of spinning on the error.
      log::warn("accepting a connection failed: " + ec.message());
      self->backoff_.expires_after(std::chrono::milliseconds(100));
      self->backoff_.async_wait([self](boost::system::error_code) { self->accept_next(); });
      return;
    }
    std::make_shared<HttpSession>(std::move(socket), self->executor_, self->limits_, self->upgrade_)->run();
    self->accept_next();
  });
}

}  // namespace korvani::cloud::server
