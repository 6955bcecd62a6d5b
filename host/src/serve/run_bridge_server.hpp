#pragma once

#include <string>

#include "bridge/dispatcher.hpp"

namespace korvani::serve {

// `korvani-desktop --serve-bridge HOST:PORT`: serves the dispatcher over loopback HTTP
// until SIGINT or SIGTERM. Prints "listening on http://HOST:PORT" once ready. Returns
// the process exit code; a refused address or empty token is reported on stderr.
int run_bridge_server(bridge::Dispatcher& dispatcher, const std::string& host_port, const std::string& token);

}  // namespace korvani::serve
