#pragma once

#include <string>
#include <string_view>

#include "auth/clock.hpp"
#include "auth/jwt.hpp"
#include "auth/session_gate.hpp"
#include "db/connection_pool.hpp"
#include "server/http_types.hpp"

namespace korvani::cloud::server {

// /rest/v1: works out the caller's role from the bearer token, opens the request transaction
// with that role and its claims, and lets the REST handler run the query inside it.
class RestGateway {
 public:
  RestGateway(db::ConnectionPool& pool, const auth::JwtCodec& jwt, const auth::Clock& clock,
              std::string publishable_key, auth::SessionGate& sessions);

  Response handle(const Request& request, std::string_view subpath) const;

 private:
  db::ConnectionPool& pool_;
  const auth::JwtCodec& jwt_;
  const auth::Clock& clock_;
  std::string publishable_key_;
  auth::SessionGate& sessions_;
};

}  // namespace korvani::cloud::server
