#pragma once

#include <chrono>
#include <cstddef>

namespace korvani::cloud::server {

struct SessionLimits {
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  std::size_t max_header_bytes = 16 * 1024;
  // Time a new connection has to send its request line and headers. Kept short: a client that
  // connects and then says nothing holds a descriptor for this long.
  std::chrono::seconds header_timeout{5};
  // Time allowed for a client to send a whole request body, and to take a whole answer.
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds write_timeout{30};
  // An idle keep-alive connection is closed after this long.
  std::chrono::seconds idle_timeout{75};
  // Behind a reverse proxy every peer is the proxy; then the client is the address the proxy
  // appended last to X-Forwarded-For. Off unless configured, since clients can send the header.
  bool trust_forwarded_for = false;
};

}  // namespace korvani::cloud::server
