#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvani::serve {

struct ListenAddress {
  boost::asio::ip::address address;
  std::uint16_t port = 0;  // 0 asks the system for a free port
};

// Parses "HOST:PORT" (also "[::1]:PORT"). HOST must be 127.0.0.1, ::1 or localhost:
// the bridge server hands out the local database, so it never listens beyond this machine.
// Throws std::invalid_argument with a user-readable message.
ListenAddress parse_listen_address(std::string_view host_port);

// Makes a loopback address from a host name; throws std::invalid_argument for any other host.
boost::asio::ip::address loopback_address(std::string_view host);

}  // namespace korvani::serve
