#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http_types.hpp"

namespace korvani::cloud::server {

// Which browser origins may call the API. Tokens travel in headers, never in cookies, so
// allowed origins get plain (credential-less) CORS answers.
class CorsPolicy {
 public:
  // `origins` are exact origins ("https://app.example.com"); with `allow_loopback` any
  // http://localhost:PORT or http://127.0.0.1:PORT origin is allowed too (development).
  CorsPolicy(std::vector<std::string> origins, bool allow_loopback);

  bool allows(std::string_view origin) const;

  // Adds the CORS headers to an answer for an allowed origin.
  void decorate(const Request& request, Response& response) const;

  // The answer to an OPTIONS preflight.
  Response preflight(const Request& request) const;

 private:
  std::vector<std::string> origins_;
  bool allow_loopback_;
};

// "https://host:port" of an address, lower-cased scheme and host; empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace korvani::cloud::server
