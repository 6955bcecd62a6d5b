#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvani::cloud::server {

// One HTTP request as the route handlers see it.
struct Request {
  std::string method;                          // upper case, e.g. "POST"
  std::string path;                            // percent-decoded, without the query
  std::string query;                           // raw, without the leading '?'
  std::map<std::string, std::string> headers;  // lower-case names; repeated headers joined with ", "
  std::string body;
  std::string client_address;  // the peer's IP address

  // The header's value, or an empty view when it is absent.
  std::string_view header(std::string_view lower_case_name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Replaces any earlier header of the same name (compared without case).
  void set_header(std::string name, std::string value);
  std::string_view header(std::string_view name) const;
};

Response json_response(int status, const nlohmann::json& body);
Response empty_response(int status);

}  // namespace korvani::cloud::server
