#include "serve/bridge_server.hpp"

#include <boost/asio/post.hpp>
#include <stdexcept>

#include "common/log.hpp"
#include "serve/listen_address.hpp"
#include "serve/listener.hpp"

namespace korvani::serve {
namespace net = boost::asio;

namespace {

ServerOptions checked(ServerOptions options) {
  if (options.token.empty()) {
    throw std::invalid_argument("the bridge server needs a token: set KORVANI_BRIDGE_TOKEN");
  }
  return options;
}

}  // namespace

BridgeServer::BridgeServer(bridge::Dispatcher& dispatcher, ServerOptions options)
    : options_(checked(std::move(options))),
      address_(loopback_address(options_.host)),
      channels_(options_.channel_limits),
      context_{dispatcher,           channels_,           commands_,
               options_.token,       options_.body_limit, options_.io_timeout,
               options_.poll_timeout} {
  ioc_.emplace(1);
  listener_ = std::make_shared<Listener>(*ioc_, net::ip::tcp::endpoint(address_, options_.port), context_);
  port_ = listener_->local_endpoint().port();
  listener_->run();
  thread_ = std::thread([this] {
    try {
      ioc_->run();
    } catch (const std::exception& e) {
      // Handlers do not throw on purpose; if one does, the server stops serving.
      common::log::error(std::string("[bridge-server] stopped after an unexpected error: ") + e.what());
    }
  });
}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  net::post(*ioc_, [listener = listener_] { listener->close(); });
  commands_.close_and_wait();
  channels_.cancel_all_waits();
  ioc_->stop();
  thread_.join();
  // The acceptor goes while its context still exists; the context then takes the
  // connections with it, so clients see their connections close.
  listener_.reset();
  ioc_.reset();
}

}  // namespace korvani::serve
