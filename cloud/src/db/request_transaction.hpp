#pragma once

#include <libpq-fe.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace korvani::cloud::db {

// Who a REST or RPC request runs as, and what PostgreSQL functions can learn about it.
struct RequestContext {
  std::string role;       // "anon" or "authenticated"
  nlohmann::json claims;  // the JWT claims; {"role": "anon"} without a user token
  std::string method;
  std::string path;
  nlohmann::json headers = nlohmann::json::object();  // lower-case names
};

// Runs `work` inside one transaction as the context's role, with request.jwt.claims (and the
// older request.jwt.claim.sub/.role/.email), request.method, request.path and request.headers
// set for that transaction only. Commits when `work` returns a status below 400, rolls back
// otherwise or when it throws. Returns the status; a failed COMMIT throws DbError.
int run_in_request_transaction(PGconn* conn, const RequestContext& context,
                               const std::function<int(PGconn*)>& work);

}  // namespace korvani::cloud::db
