/*
 * Turns the --serve-bridge argument into a loopback address and a port, and rejects anything else
 * with std::invalid_argument.
 */
#include "serve/listen_address.hpp"

#include <charconv>
#include <stdexcept>

namespace korvani::serve {
namespace {

std::uint16_t parse_port(std::string_view text) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first non-digit, so ptr != end rejects trailing text such as "80x".
  // The bound rejects "70000", which fits in an unsigned.
  if (text.empty() || ec != std::errc() || ptr != end || value > 65535) {
    throw std::invalid_argument("--serve-bridge needs a port number between 0 and 65535, got \"" +
                                std::string(text) + "\"");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

boost::asio::ip::address loopback_address(std::string_view host) {
  // "localhost" is not resolved: a hosts file could map it anywhere.
  if (host == "127.0.0.1" || host == "localhost") return boost::asio::ip::address_v4::loopback();
  if (host == "::1") return boost::asio::ip::address_v6::loopback();
  throw std::invalid_argument("--serve-bridge only listens on loopback addresses");
}

ListenAddress parse_listen_address(std::string_view host_port) {
  std::string_view host;
  std::string_view port;
  // Bracketed form: "[::1]:8080" gives host "::1" and port "8080". The substr check demands a
  // colon right after the bracket.
  if (!host_port.empty() && host_port.front() == '[') {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos || host_port.substr(close + 1, 1) != ":") {
      throw std::invalid_argument("--serve-bridge needs HOST:PORT, got \"" + std::string(host_port) + "\"");
    }
    host = host_port.substr(1, close - 1);
    port = host_port.substr(close + 2);
  } else {
    const auto colon = host_port.rfind(':');
    if (colon == std::string_view::npos) {
      throw std::invalid_argument("--serve-bridge needs HOST:PORT, got \"" + std::string(host_port) + "\"");
    }
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
  }
  return {loopback_address(host), parse_port(port)};
}

}  // namespace korvani::serve
