#pragma once

#include <libpq-fe.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvani::cloud::rest {

struct HttpRequest {
  // The caller's role ("anon" or "authenticated"), from the token the server verified.
  std::string role;
  std::string method;
  std::string path;                            // after /rest/v1/, e.g. "products" or "rpc/fn"
  std::string query;                           // raw, without '?'
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Runs one REST or RPC request on `conn`, which is inside a transaction whose role and JWT claims the
// caller has set. The caller commits when status < 400, else rolls back.
HttpResponse handle(PGconn* conn, const HttpRequest& request);

// Forgets the cached catalog, so that the next request reads tables and functions afresh (after
// migrations ran on a live service). Requests also reload it by themselves when a name is missing.
void invalidate_schema_cache();

}  // namespace korvani::cloud::rest
