#include "serve/run_bridge_server.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <exception>
#include <iostream>

#include "serve/bridge_server.hpp"
#include "serve/listen_address.hpp"

namespace korvani::serve {
namespace {

// A bridge server belongs to the test or script that started it: when that process ends,
// however it ends, the server gets SIGTERM instead of living on under init with its database
// open. The setting survives the re-execution of a restart.
void end_with_parent() {
  const pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    std::cerr << "korvani-desktop: cannot follow the parent process; the server outlives it\n";
    return;
  }
  // The parent may have gone before the setting took effect.
  if (getppid() != parent) std::raise(SIGTERM);
}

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
  end_with_parent();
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
