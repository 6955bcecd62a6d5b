#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/cors.hpp"
#include "server/http_types.hpp"

namespace korvani::cloud::server {

// Handles the part of the path below the route's prefix ("token" for "/auth/v1/token").
using RouteHandler = std::function<Response(const Request& request, std::string_view subpath)>;

// Sends each request to the route whose prefix matches, after CORS preflight handling and the
// publishable-key check; unexpected failures become a logged 500 answer.
class Router {
 public:
  Router(std::string publishable_key, CorsPolicy cors);

  // `prefix` matches itself and everything below it ("/auth/v1" matches "/auth/v1/token").
  void add(std::string prefix, RouteHandler handler, bool needs_api_key = true);

  // Answers requests that no route matches (the whole path as subpath), without a key check.
  void set_fallback(RouteHandler handler);

  Response handle(const Request& request) const;

 private:
  struct Route {
    std::string prefix;
    RouteHandler handler;
    bool needs_api_key;
  };

  Response dispatch(const Request& request) const;

  std::string publishable_key_;
  CorsPolicy cors_;
  std::vector<Route> routes_;
  RouteHandler fallback_;
};

}  // namespace korvani::cloud::server
