#include "rest/rest_api.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "rest/api_error.hpp"
#include "rest/plan.hpp"
#include "rest/query_builder.hpp"
#include "rest/query_runner.hpp"
#include "rest/request_reader.hpp"
#include "rest/response_builder.hpp"
#include "rest/schema_cache.hpp"

namespace korvani::cloud::rest {
namespace {

bool names_missing_object(const ApiError& error) {
  return error.code == "PGRST205" || error.code == "PGRST202" || error.code == "42703";
}

Plan plan_with_fresh_names(PGconn* conn, const ApiRequest& request) {
  try {
    return make_plan(request, *current_schema(conn));
  } catch (const ApiException& e) {
    if (!names_missing_object(e.error())) throw;
    const auto fresh = refresh_schema_after_miss(conn);
    if (!fresh) throw;
    return make_plan(request, *fresh);
  }
}

std::string base64url_decode(std::string_view text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= 'A' && c <= 'Z') digit = c - 'A';
    if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
    if (c >= '0' && c <= '9') digit = c - '0' + 52;
    if (c == '-' || c == '+') digit = 62;
    if (c == '_' || c == '/') digit = 63;
    if (digit < 0) break;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// Whether the request runs as the anonymous role. The server verified the token before calling us;
// only its role claim is read here, to answer a permission failure with 401 rather than 403.
bool is_anonymous(const HttpRequest& http) {
  const auto it = http.headers.find("authorization");
  if (it == http.headers.end() || it->second.rfind("Bearer ", 0) != 0) return true;
  const std::string token = it->second.substr(7);
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) return true;
  const auto claims =
      nlohmann::json::parse(base64url_decode(token.substr(first + 1, second - first - 1)), nullptr, false);
  if (!claims.is_object() || !claims.contains("role") || !claims["role"].is_string()) return true;
  return claims["role"].get<std::string>() == "anon";
}

HttpResponse logged_error(const HttpRequest& http, const ApiError& error) {
  if (error.status >= 500) {
    std::cerr << "[rest] " << http.method << " /rest/v1/" << http.path << " failed: " << error.code << " "
              << error.message << "\n";
  }
  return error_response(error);
}

}  // namespace

HttpResponse handle(PGconn* conn, const HttpRequest& http) {
  try {
    const ApiRequest request = read_request(http);
    const Plan plan = plan_with_fresh_names(conn, request);
    const Statement statement = build_statement(plan);
    return build_response(plan, run_statement(conn, statement));
  } catch (const ApiException& e) {
    return logged_error(http, e.error());
  } catch (const DatabaseException& e) {
    const std::string& state = e.error().sqlstate;
    if (state == "42P01" || state == "42703" || state == "42883") forget_schema();  // the catalog changed
    return logged_error(http, to_api_error(e.error(), is_anonymous(http)));
  } catch (const std::exception& e) {
    return logged_error(http, errors::internal(std::string("Internal error: ") + e.what()));
  }
}

void invalidate_schema_cache() { forget_schema(); }

}  // namespace korvani::cloud::rest
