#pragma once

#include <string_view>

#include "routes/hosted_support.hpp"
#include "server/http_types.hpp"

// The hosted web app's /api routes. Every answer is JSON with `ok` and, on failure, `error`.
namespace korvani::cloud::routes {

class HostedApi {
 public:
  explicit HostedApi(HostedDeps deps) : deps_(std::move(deps)) {}

  // `subpath` is the path below /api, e.g. "auth/complete-signup".
  server::Response handle(const server::Request& request, std::string_view subpath) const;

 private:
  server::Response dispatch(const server::Request& request, std::string_view subpath) const;

  HostedDeps deps_;
};

// One handler per route: setup_route.cpp, signup_routes.cpp and one *_route.cpp file per
// administration route.
server::Response setup_first_admin(const HostedDeps& deps, const server::Request& request);
server::Response register_pending(const HostedDeps& deps, const server::Request& request);
server::Response link_pending_user(const HostedDeps& deps, const server::Request& request);
server::Response complete_signup(const HostedDeps& deps, const server::Request& request);
server::Response password_changed_notify(const HostedDeps& deps, const server::Request& request);
server::Response create_user(const HostedDeps& deps, const server::Request& request);
server::Response update_user(const HostedDeps& deps, const server::Request& request);
server::Response store_branches(const HostedDeps& deps, const server::Request& request);
server::Response saas_stats(const HostedDeps& deps, const server::Request& request);

}  // namespace korvani::cloud::routes
