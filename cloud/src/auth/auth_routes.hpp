#pragma once

#include <string_view>

#include "auth/auth_service.hpp"
#include "auth/request_limits.hpp"
#include "server/http_types.hpp"

namespace korvani::cloud::auth {

// /auth/v1: maps GoTrue's endpoints, as supabase-js calls them, onto the AuthService.
class AuthRoutes {
 public:
  AuthRoutes(AuthService& service, RequestLimits& limits, std::string publishable_key);

  server::Response handle(const server::Request& request, std::string_view subpath) const;

 private:
  server::Response dispatch(const server::Request& request, std::string_view subpath) const;
  server::Response token(const server::Request& request) const;
  server::Response user(const server::Request& request) const;
  server::Response logout(const server::Request& request) const;
  server::Response verify(const server::Request& request) const;
  Caller caller(const server::Request& request) const;
  // Counts the request against its limits; throws the 429 when it is over one.
  void take_limit(RequestLimits::Action action, const server::Request& request,
                  const std::string& email) const;

  AuthService& service_;
  RequestLimits& limits_;
  std::string publishable_key_;
};

}  // namespace korvani::cloud::auth
