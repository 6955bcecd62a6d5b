/*
 * Forwards each URL helper unchanged to its common:: counterpart under the server namespace.
 */
#include "server/url.hpp"

#include "common/url.hpp"

namespace korvani::cloud::server {

std::string percent_decode(std::string_view text, bool plus_is_space) {
  return common::percent_decode(text, plus_is_space);
}

std::string percent_encode(std::string_view text) { return common::percent_encode(text); }

std::map<std::string, std::string> parse_query(std::string_view query) { return common::parse_query(query); }

std::string build_query(const std::vector<std::pair<std::string, std::string>>& params) {
  return common::build_query(params);
}

}  // namespace korvani::cloud::server
