#include "serve/run_bridge_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <exception>
#include <iostream>

#include "serve/bridge_server.hpp"
#include "serve/listen_address.hpp"

namespace korvani::serve {
namespace {

void wait_for_termination() {
  boost::asio::io_context signals_context;
  boost::asio::signal_set signals(signals_context, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {});
  signals_context.run();
}

std::string url_of(const BridgeServer& server) {
  const auto& address = server.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return "http://" + host + ":" + std::to_string(server.port());
}

}  // namespace

int run_bridge_server(bridge::Dispatcher& dispatcher, const std::string& host_port,
                      const std::string& token) {
  try {
    const ListenAddress listen = parse_listen_address(host_port);
    ServerOptions options;
    options.host = listen.address.to_string();
    options.port = listen.port;
    options.token = token;
    BridgeServer server(dispatcher, std::move(options));
    // Scripts that start the server wait for this line (it also names the port chosen for port 0).
    std::cout << "korvani-desktop bridge listening on " << url_of(server) << std::endl;
    wait_for_termination();
    server.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "korvani-desktop: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace korvani::serve
