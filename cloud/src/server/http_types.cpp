/*
 * Header lookups and response builders for the plain request and response types. Request headers
 * are found by exact key in a map, while Response keeps an ordered vector and compares names
 * without case, so set_header removes every case variant before appending.
 */
#include "server/http_types.hpp"

#include "common/text.hpp"

namespace korvani::cloud::server {

std::string_view Request::header(std::string_view lower_case_name) const {
  // The name must already be lower case; "Origin" would miss.
  const auto found = headers.find(std::string(lower_case_name));
  return found == headers.end() ? std::string_view{} : std::string_view(found->second);
}

void Response::set_header(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& entry) { return common::ascii_iequals(entry.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

std::string_view Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (common::ascii_iequals(key, name)) return value;
  }
  return {};
}

Response json_response(int status, const nlohmann::json& body) {
  Response response;
  response.status = status;
  // Compact output; invalid UTF-8 is replaced instead of making dump throw.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.set_header("Content-Type", "application/json; charset=utf-8");
  return response;
}

Response empty_response(int status) {
  // No headers and an empty body.
  Response response;
  response.status = status;
  return response;
}

}  // namespace korvani::cloud::server
